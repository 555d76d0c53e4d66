// ctest-label: asr
// korvel-import-model --kind ctc: a dump of a CTC model in the generator's layout (F16 matrices, the
// front end's window keys stated) imports back to the same bytes, the positional table and filterbank
// are computed rather than read, and a dump that does not fit is refused with no output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "asr_models.h"
#include "ggml.h"
#include "gguf.h"
#include "gguf_model_writer.h"
#include "tokenizer_data.h"
#include "weight_source.h"

namespace {

namespace fs = std::filesystem;

const std::string kTool = VINTRA_IMPORT_TOOL;
const std::string kTokenizer = std::string(VINTRA_TEST_TOKENIZER_DIR) + "/plain";

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool is_f16_matrix(const std::string& name) {
    const std::string suffix = ".weight";
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos;
}

// What a trained model's file looks like: the generator's CTC layout with F16 matrices and the window
// keys written after the layout's (in the order a JSON object lists them).
void write_reference(const std::string& path) {
    korvel::testmodels::AsrModelRecipe recipe;
    recipe.head_type = "ctc";
    recipe.name = "import-ctc";
    recipe.encoder = korvel::testmodels::small_encoder();
    recipe.tokenizer = korvel::testmodels::read_trained_tokenizer(kTokenizer);
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(18);
    w.set_matrix_type_filter(GGML_TYPE_F16, is_f16_matrix);
    korvel::testmodels::fill_asr_model(w, src, recipe);
    w.set_bool("asr.preprocessor.hann_periodic", false);
    w.set_bool("asr.preprocessor.mask_invalid_frames", false);
    w.set_bool("asr.preprocessor.stft_center_window", true);
    w.write(path);
}

// A trainer's dump of a model file: every key, every trained tensor as F32 in numpy order.
struct Dump {
    nlohmann::json index;
    std::vector<float> values;

    static Dump of(const std::string& gguf_path) {
        ggml_context* data = nullptr;
        gguf_init_params params{false, &data};
        gguf_context* ctx = gguf_init_from_file(gguf_path.c_str(), params);
        if (ctx == nullptr) throw std::runtime_error("cannot read " + gguf_path);
        Dump d;
        nlohmann::json& meta = d.index["metadata"] = nlohmann::json::object();
        for (int64_t i = 0; i < gguf_get_n_kv(ctx); ++i) {
            const std::string key = gguf_get_key(ctx, i);
            if (key == "general.alignment") continue;
            switch (gguf_get_kv_type(ctx, i)) {
                case GGUF_TYPE_UINT32: meta[key] = gguf_get_val_u32(ctx, i); break;
                case GGUF_TYPE_INT32: meta[key] = gguf_get_val_i32(ctx, i); break;
                case GGUF_TYPE_FLOAT32: meta[key] = double(gguf_get_val_f32(ctx, i)); break;
                case GGUF_TYPE_BOOL: meta[key] = gguf_get_val_bool(ctx, i); break;
                case GGUF_TYPE_STRING: meta[key] = gguf_get_val_str(ctx, i); break;
                case GGUF_TYPE_ARRAY:
                    meta[key] = nlohmann::json::array();
                    for (size_t k = 0; k < gguf_get_arr_n(ctx, i); ++k) meta[key].push_back(gguf_get_arr_str(ctx, i, k));
                    break;
                default: throw std::runtime_error("unexpected key type of " + key);
            }
        }
        d.index["tensors"] = nlohmann::json::array();
        for (int64_t i = 0; i < gguf_get_n_tensors(ctx); ++i) {
            const std::string name = gguf_get_tensor_name(ctx, i);
            if (name == "encoder.pos_enc.pe" || name == "preprocessor.fb") continue;  // computed, not trained
            ggml_tensor* t = ggml_get_tensor(data, name.c_str());
            std::vector<int64_t> shape;
            for (int k = ggml_n_dims(t) - 1; k >= 0; --k) shape.push_back(t->ne[k]);
            d.index["tensors"].push_back({{"name", name}, {"shape", shape}, {"offset", d.values.size() * 4}});
            for (int64_t k = 0; k < ggml_nelements(t); ++k) {
                d.values.push_back(t->type == GGML_TYPE_F16
                                       ? ggml_fp16_to_fp32(static_cast<const ggml_fp16_t*>(t->data)[k])
                                       : static_cast<const float*>(t->data)[k]);
            }
        }
        gguf_free(ctx);
        ggml_free(data);
        return d;
    }

    int tensor(const std::string& name) const {
        for (size_t i = 0; i < index["tensors"].size(); ++i)
            if (index["tensors"][i]["name"] == name) return int(i);
        throw std::runtime_error("no tensor " + name);
    }

    void write(const std::string& prefix) const {
        std::ofstream(prefix + ".json") << index.dump(1);
        std::ofstream bin(prefix + ".bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    }
};

class CtcImport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvel-import-ctc-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        reference_ = (dir_ / "reference.gguf").string();
        write_reference(reference_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int import(const Dump& dump, const std::string& out) {
        const std::string prefix = (dir_ / "dump").string();
        dump.write(prefix);
        const std::string cmd = "'" + kTool + "' --kind ctc --dump '" + prefix + "' --out '" + out + "' 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        output_.clear();
        char buf[512];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) output_ += buf;
        return p == nullptr ? -1 : ::pclose(p);
    }

    fs::path dir_;
    std::string reference_;
    std::string output_;
};

TEST_F(CtcImport, DumpWithoutTableAndFilterbankImportsToTheSameBytes) {
    const std::string out = (dir_ / "imported.gguf").string();
    ASSERT_EQ(import(Dump::of(reference_), out), 0) << output_;
    EXPECT_EQ(bytes_of(out), bytes_of(reference_));
}

TEST_F(CtcImport, RefusesADumpThatDoesNotFitNamingWhatIsWrong) {
    struct Case {
        const char* what;
        void (*edit)(Dump&);
        const char* message;
    };
    const Case cases[] = {
        {"missing",
         [](Dump& d) { d.index["tensors"].erase(d.tensor("encoder.layers.1.conv.depthwise_conv.weight")); },
         "the dump has no tensor 'encoder.layers.1.conv.depthwise_conv.weight', which the layout needs"},
        {"extra",
         [](Dump& d) { d.index["tensors"].push_back({{"name", "encoder.pos_enc.pe"}, {"shape", {2}}, {"offset", 0}}); },
         "dump tensor 'encoder.pos_enc.pe' is not part of the layout"},
        {"misshaped", [](Dump& d) { d.index["tensors"][d.tensor("encoder.layers.0.self_attn.pos_bias_u")]["shape"] = {8, 4}; },
         "dump tensor 'encoder.layers.0.self_attn.pos_bias_u' has shape [8, 4] (numpy order); the layout needs [4, 8]"},
        {"geometry key missing", [](Dump& d) { d.index["metadata"].erase("asr.encoder.d_ff"); },
         "dump metadata 'asr.encoder.d_ff' is missing"},
        {"window key missing", [](Dump& d) { d.index["metadata"].erase("asr.preprocessor.hann_periodic"); },
         "dump metadata 'asr.preprocessor.hann_periodic' is missing"},
        {"another front end", [](Dump& d) { d.index["metadata"]["asr.preprocessor.n_fft"] = 400; },
         "dump metadata 'asr.preprocessor.n_fft' is 400, which differs from the layout's value"},
        {"vocabulary of another size", [](Dump& d) { d.index["metadata"]["asr.tokenizer.vocab"].erase(0); },
         "dump tensor 'decoder.decoder_layers.0.weight' has shape"},
    };
    const Dump good = Dump::of(reference_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dump d = good;
        c.edit(d);
        const std::string out = (dir_ / "refused.gguf").string();
        EXPECT_NE(import(d, out), 0);
        EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".tmp"));
    }
}

}  // namespace
