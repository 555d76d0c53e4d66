// ctest-label: asr
// korvel-import-model --kind rnnt: a dump of a cache-aware transducer in the generator's layout (F16
// matrices, unnormalised features, a one-layer predictor) imports back to the same bytes, its predictor and
// joint sizes come from the dump, and a dump that does not fit, or whose encoder cannot stream, is refused
// with no output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "ImportDump.h"
#include "asr_models.h"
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

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_f16_matrix(const std::string& name) {
    if (!ends_with(name, ".weight")) return false;
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos || name.rfind("joint.", 0) == 0 ||
           name.find(".lstm.") != std::string::npos;
}

// What the live model's file looks like: the cache-aware layout with the transducer sizes of a trained
// model, F16 matrices, unnormalised features and the window keys written after the layout's.
void write_reference(const std::string& path) {
    korvel::testmodels::AsrModelRecipe recipe;
    recipe.head_type = "rnnt";
    recipe.head = korvel::testmodels::AsrHead::Rnnt;
    recipe.name = "import-rnnt";
    recipe.encoder = korvel::testmodels::small_encoder();
    recipe.encoder.conv_context = korvel::asr::ConvContext::Causal;
    recipe.encoder.conv_norm = korvel::asr::ConvNorm::LayerNorm;
    recipe.encoder.att_context_chunked = true;
    recipe.encoder.cache_supported = true;
    recipe.encoder.train_left_ctx = 48;
    recipe.encoder.train_right_ctx = 1;
    recipe.normalize = "NA";
    recipe.pred_embed = 12;
    recipe.pred_hidden = 20;
    recipe.pred_layers = 1;
    recipe.joint_dim = 16;
    recipe.tokenizer = korvel::testmodels::read_trained_tokenizer(kTokenizer);
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(38);
    w.set_matrix_type_filter(GGML_TYPE_F16, is_f16_matrix);
    korvel::testmodels::fill_asr_model(w, src, recipe);
    w.set_bool("asr.preprocessor.hann_periodic", false);
    w.set_bool("asr.preprocessor.mask_invalid_frames", false);
    w.set_bool("asr.preprocessor.stft_center_window", true);
    w.write(path);
}

class RnntImport : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("korvel-import-rnnt-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        reference_ = (dir_ / "reference.gguf").string();
        write_reference(reference_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int import(const Dump& dump, const std::string& out) {
        return run_import(kTool, "rnnt", dump, (dir_ / "dump").string(), out, output_);
    }

    fs::path dir_;
    std::string reference_;
    std::string output_;
};

TEST_F(RnntImport, DumpOfACacheAwareTransducerImportsToTheSameBytes) {
    const std::string out = (dir_ / "imported.gguf").string();
    ASSERT_EQ(import(Dump::of(reference_), out), 0) << output_;
    EXPECT_EQ(bytes_of(out), bytes_of(reference_));
}

TEST_F(RnntImport, RefusesADumpThatDoesNotFitNamingWhatIsWrong) {
    struct Case {
        const char* what;
        void (*edit)(Dump&);
        const char* message;
    };
    const Case cases[] = {
        {"predictor tensor missing",
         [](Dump& d) { d.index["tensors"].erase(d.tensor("decoder.prediction.dec_rnn.lstm.hh_l0.bias")); },
         "the dump has no tensor 'decoder.prediction.dec_rnn.lstm.hh_l0.bias', which the layout needs"},
        {"second predictor layer the geometry does not declare",
         [](Dump& d) {
             d.index["tensors"].push_back(
                 {{"name", "decoder.prediction.dec_rnn.lstm.ih_l1.weight"}, {"shape", {80, 20}}, {"offset", 0}});
         },
         "dump tensor 'decoder.prediction.dec_rnn.lstm.ih_l1.weight' is not part of the layout"},
        {"joint of another width",
         [](Dump& d) { d.index["tensors"][d.tensor("joint.enc.weight")]["shape"] = {24, 32}; },
         "dump tensor 'joint.enc.weight' has shape [24, 32] (numpy order); the layout needs [16, 32]"},
        {"predictor size missing", [](Dump& d) { d.index["metadata"].erase("asr.rnnt.pred_hidden"); },
         "dump metadata 'asr.rnnt.pred_hidden' is missing"},
        {"vocabulary of another size than the joint",
         [](Dump& d) { d.index["metadata"]["asr.rnnt.vocab_size"] = 50; },
         "dump metadata 'asr.rnnt.vocab_size' is 50, which differs from the layout's value"},
        {"normalisation unstated", [](Dump& d) { d.index["metadata"].erase("asr.preprocessor.normalize"); },
         "dump metadata 'asr.preprocessor.normalize' is missing"},
        {"encoder that cannot stream", [](Dump& d) { d.index["metadata"]["asr.encoder.cache_supported"] = false; },
         "dump metadata 'asr.encoder.cache_supported' must be true for a streaming transducer"},
        {"symmetric convolutions",
         [](Dump& d) { d.index["metadata"]["asr.encoder.conv_context"] = "symmetric"; },
         "dump metadata 'asr.encoder.conv_context' must be causal for a streaming transducer"},
        {"negative right context", [](Dump& d) { d.index["metadata"]["asr.encoder.train_right_ctx"] = -1; },
         "dump metadata 'asr.encoder.train_right_ctx' is not a whole number"},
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
