// ctest-label: asr
// korvel-import-model: a dump of a generated file imports back to the same bytes, and a dump that does
// not fit the layout is refused, naming the tensor, with no output file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ggml.h"
#include "gguf.h"

namespace {

namespace fs = std::filesystem;

const std::string kModels = VINTRA_TEST_MODELS_DIR;
const std::string kTool = VINTRA_IMPORT_TOOL;

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A tensor dump of a model file: metadata as JSON, every tensor as F32 in numpy order.
struct Dump {
    nlohmann::json index;
    std::vector<float> values;

    static Dump of(const std::string& gguf_path) {
        ggml_context* data = nullptr;
        gguf_init_params params{false, &data};
        gguf_context* ctx = gguf_init_from_file(gguf_path.c_str(), params);
        if (ctx == nullptr) throw std::runtime_error("cannot read " + gguf_path);
        Dump d;
        d.index["metadata"] = nlohmann::json::object();
        for (int64_t i = 0; i < gguf_get_n_kv(ctx); ++i) {
            const std::string key = gguf_get_key(ctx, i);
            if (key == "general.alignment") continue;
            switch (gguf_get_kv_type(ctx, i)) {
                case GGUF_TYPE_UINT32: d.index["metadata"][key] = gguf_get_val_u32(ctx, i); break;
                case GGUF_TYPE_STRING: d.index["metadata"][key] = gguf_get_val_str(ctx, i); break;
                default: throw std::runtime_error("unexpected key type of " + key);
            }
        }
        d.index["tensors"] = nlohmann::json::array();
        for (int64_t i = 0; i < gguf_get_n_tensors(ctx); ++i) {
            const char* name = gguf_get_tensor_name(ctx, i);
            ggml_tensor* t = ggml_get_tensor(data, name);
            std::vector<int64_t> shape;
            for (int k = ggml_n_dims(t) - 1; k >= 0; --k) shape.push_back(t->ne[k]);
            d.index["tensors"].push_back({{"name", name}, {"shape", shape}, {"offset", d.values.size() * 4}});
            const int64_t n = ggml_nelements(t);
            for (int64_t k = 0; k < n; ++k) {
                d.values.push_back(t->type == GGML_TYPE_F16
                                       ? ggml_fp16_to_fp32(static_cast<const ggml_fp16_t*>(t->data)[k])
                                       : static_cast<const float*>(t->data)[k]);
            }
        }
        gguf_free(ctx);
        ggml_free(data);
        return d;
    }

    void write(const std::string& prefix) const {
        std::ofstream(prefix + ".json") << index.dump(1);
        std::ofstream bin(prefix + ".bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
    }
};

class ModelImporter : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvel-import-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the importer on `dump`; returns its exit status and keeps what it printed.
    int import(const Dump& dump, const std::string& out) {
        const std::string prefix = (dir_ / "dump").string();
        dump.write(prefix);
        const std::string cmd =
            "'" + kTool + "' --kind vad --dump '" + prefix + ".json' --out '" + out + "' 2>&1";
        FILE* p = ::popen(cmd.c_str(), "r");
        output_.clear();
        char buf[512];
        while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) output_ += buf;
        return p == nullptr ? -1 : ::pclose(p);
    }

    fs::path dir_;
    std::string output_;
};

TEST_F(ModelImporter, DumpOfTheGeneratedFileImportsToTheSameBytes) {
    const std::string out = (dir_ / "vad.gguf").string();
    ASSERT_EQ(import(Dump::of(kModels + "/vad.gguf"), out), 0) << output_;
    EXPECT_EQ(bytes_of(out), bytes_of(kModels + "/vad.gguf"));
}

TEST_F(ModelImporter, RefusesADumpThatDoesNotFitTheLayoutNamingTheTensor) {
    struct Case {
        const char* what;
        void (*edit)(Dump&);
        const char* message;
    };
    const Case cases[] = {
        {"missing", [](Dump& d) { d.index["tensors"].erase(3); },
         "the dump has no tensor 'encoder.1.conv.weight', which the layout needs"},
        {"extra",
         [](Dump& d) {
             d.index["tensors"].push_back({{"name", "model_8k.stft"}, {"shape", {2}}, {"offset", 0}});
         },
         "dump tensor 'model_8k.stft' is not part of the layout"},
        {"misshaped", [](Dump& d) { d.index["tensors"][13]["shape"] = {128, 1}; },
         "dump tensor 'final_conv.weight' has shape [128, 1] (numpy order); the layout needs [1, 128]"},
        {"geometry", [](Dump& d) { d.index["metadata"]["vad.window_size"] = 256; },
         "dump metadata 'vad.window_size' is 256, which differs from the layout's value"},
    };
    const Dump good = Dump::of(kModels + "/vad.gguf");
    ASSERT_EQ(good.index["tensors"][3]["name"], "encoder.1.conv.weight");
    ASSERT_EQ(good.index["tensors"][13]["name"], "final_conv.weight");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dump d = good;
        c.edit(d);
        const std::string out = (dir_ / (std::string(c.what) + ".gguf")).string();
        EXPECT_NE(import(d, out), 0);
        EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(out + ".tmp"));
    }
}

TEST_F(ModelImporter, MetadataTheLayoutLacksIsAdded) {
    Dump d = Dump::of(kModels + "/vad.gguf");
    d.index["metadata"]["general.name"] = "silero-vad-v6";
    const std::string out = (dir_ / "named.gguf").string();
    ASSERT_EQ(import(d, out), 0) << output_;
    gguf_init_params params{true, nullptr};
    gguf_context* ctx = gguf_init_from_file(out.c_str(), params);
    ASSERT_NE(ctx, nullptr);
    const int64_t id = gguf_find_key(ctx, "general.name");
    ASSERT_GE(id, 0);
    EXPECT_STREQ(gguf_get_val_str(ctx, id), "silero-vad-v6");
    gguf_free(ctx);
}

}  // namespace
