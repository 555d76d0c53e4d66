// ctest-label: asr
// korvel-import-model --kind rnnt: a dump of a cache-aware transducer in the generator's layout (F16
// matrices, unnormalised features, a one-layer predictor) imports back to the same bytes, its predictor and
// joint sizes come from the dump, and a dump that does not fit, or whose encoder cannot stream, is refused
// with no output file.
#include <gtest/gtest.h>

#include <string>

#include "ImportFixture.h"
#include "asr_models.h"
#include "tokenizer_data.h"

namespace {

using korvel_test::import::Dump;

const std::string kTokenizer = std::string(VINTRA_TEST_TOKENIZER_DIR) + "/plain";

// The encoder's F16 matrices and the predictor's and joint's.
bool is_f16_matrix(const std::string& name) {
    return korvel_test::import::is_encoder_f16_matrix(name) ||
           (korvel_test::import::ends_with(name, ".weight") &&
            (name.rfind("joint.", 0) == 0 || name.find(".lstm.") != std::string::npos));
}

class RnntImport : public korvel_test::import::ImportTest {
  protected:
    RnntImport() : ImportTest(VINTRA_IMPORT_TOOL, "rnnt") {}

    // What the live model's file looks like: the cache-aware layout with the transducer sizes of a trained
    // model and unnormalised features.
    void write_reference(const std::string& path) override {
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
        korvel_test::import::write_trained_file(path, recipe, 38, is_f16_matrix);
    }
};

TEST_F(RnntImport, DumpOfACacheAwareTransducerImportsToTheSameBytes) {
    expect_round_trip();
}

TEST_F(RnntImport, RefusesADumpThatDoesNotFitNamingWhatIsWrong) {
    expect_refusals({
        {"predictor tensor missing",
         [](Dump& d) { d.index["tensors"].erase(d.tensor("decoder.prediction.dec_rnn.lstm.hh_l0.bias")); },
         "the dump has no tensor 'decoder.prediction.dec_rnn.lstm.hh_l0.bias', which the layout needs"},
        {"second predictor layer the geometry does not declare",
         [](Dump& d) {
             d.index["tensors"].push_back({{"name", "decoder.prediction.dec_rnn.lstm.ih_l1.weight"},
                                           {"shape", {80, 20}},
                                           {"offset", 0}});
         },
         "dump tensor 'decoder.prediction.dec_rnn.lstm.ih_l1.weight' is not part of the layout"},
        {"joint of another width",
         [](Dump& d) {
             d.index["tensors"][d.tensor("joint.enc.weight")]["shape"] = {24, 32};
         },
         "dump tensor 'joint.enc.weight' has shape [24, 32] (numpy order); the layout needs [16, 32]"},
        {"predictor size missing", [](Dump& d) { d.index["metadata"].erase("asr.rnnt.pred_hidden"); },
         "dump metadata 'asr.rnnt.pred_hidden' is missing"},
        {"vocabulary of another size than the joint",
         [](Dump& d) { d.index["metadata"]["asr.rnnt.vocab_size"] = 50; },
         "dump metadata 'asr.rnnt.vocab_size' is 50, which differs from the layout's value"},
        {"normalisation unstated", [](Dump& d) { d.index["metadata"].erase("asr.preprocessor.normalize"); },
         "dump metadata 'asr.preprocessor.normalize' is missing"},
        {"encoder that cannot stream",
         [](Dump& d) { d.index["metadata"]["asr.encoder.cache_supported"] = false; },
         "dump metadata 'asr.encoder.cache_supported' must be true for a streaming transducer"},
        {"symmetric convolutions",
         [](Dump& d) { d.index["metadata"]["asr.encoder.conv_context"] = "symmetric"; },
         "dump metadata 'asr.encoder.conv_context' must be causal for a streaming transducer"},
        {"negative right context", [](Dump& d) { d.index["metadata"]["asr.encoder.train_right_ctx"] = -1; },
         "dump metadata 'asr.encoder.train_right_ctx' is not a whole number"},
    });
}

}  // namespace
