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

#include "ImportDump.h"
#include "asr_models.h"
#include "ggml.h"
#include "gguf.h"
#include "gguf_model_writer.h"
#include "tokenizer_data.h"
#include "weight_source.h"

namespace {

namespace fs = std::filesystem;
using korvel_test::import::bytes_of;
using korvel_test::import::Dump;
using korvel_test::import::run_import;

const std::string kTool = VINTRA_IMPORT_TOOL;
const std::string kTokenizer = std::string(VINTRA_TEST_TOKENIZER_DIR) + "/plain";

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
        return run_import(kTool, "ctc", dump, (dir_ / "dump").string(), out, output_);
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
