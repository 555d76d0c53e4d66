// ctest-label: asr
// korvel-import-model --kind ctc: a dump of a CTC model in the generator's layout (F16 matrices, the
// front end's window keys stated) imports back to the same bytes, the positional table and filterbank
// are computed rather than read, and a dump that does not fit is refused with no output file.
#include <gtest/gtest.h>

#include <string>

#include "ImportFixture.h"
#include "asr_models.h"
#include "tokenizer_data.h"

namespace {

using korvel_test::import::Dump;

const std::string kTokenizer = std::string(VINTRA_TEST_TOKENIZER_DIR) + "/plain";

class CtcImport : public korvel_test::import::ImportTest {
  protected:
    CtcImport() : ImportTest(VINTRA_IMPORT_TOOL, "ctc") {}

    // What a trained CTC model's file looks like.
    void write_reference(const std::string& path) override {
        korvel::testmodels::AsrModelRecipe recipe;
        recipe.head_type = "ctc";
        recipe.name = "import-ctc";
        recipe.encoder = korvel::testmodels::small_encoder();
        recipe.tokenizer = korvel::testmodels::read_trained_tokenizer(kTokenizer);
        korvel_test::import::write_trained_file(path, recipe, 18, korvel_test::import::is_encoder_f16_matrix);
    }
};

TEST_F(CtcImport, DumpWithoutTableAndFilterbankImportsToTheSameBytes) {
    expect_round_trip();
}

TEST_F(CtcImport, RefusesADumpThatDoesNotFitNamingWhatIsWrong) {
    expect_refusals({
        {"missing",
         [](Dump& d) { d.index["tensors"].erase(d.tensor("encoder.layers.1.conv.depthwise_conv.weight")); },
         "the dump has no tensor 'encoder.layers.1.conv.depthwise_conv.weight', which the layout needs"},
        {"extra",
         [](Dump& d) {
             d.index["tensors"].push_back({{"name", "encoder.pos_enc.pe"}, {"shape", {2}}, {"offset", 0}});
         },
         "dump tensor 'encoder.pos_enc.pe' is not part of the layout"},
        {"misshaped",
         [](Dump& d) {
             d.index["tensors"][d.tensor("encoder.layers.0.self_attn.pos_bias_u")]["shape"] = {8, 4};
         },
         "dump tensor 'encoder.layers.0.self_attn.pos_bias_u' has shape [8, 4] (numpy order); the layout "
         "needs [4, 8]"},
        {"geometry key missing", [](Dump& d) { d.index["metadata"].erase("asr.encoder.d_ff"); },
         "dump metadata 'asr.encoder.d_ff' is missing"},
        {"window key missing", [](Dump& d) { d.index["metadata"].erase("asr.preprocessor.hann_periodic"); },
         "dump metadata 'asr.preprocessor.hann_periodic' is missing"},
        {"another front end", [](Dump& d) { d.index["metadata"]["asr.preprocessor.n_fft"] = 400; },
         "dump metadata 'asr.preprocessor.n_fft' is 400, which differs from the layout's value"},
        {"vocabulary of another size", [](Dump& d) { d.index["metadata"]["asr.tokenizer.vocab"].erase(0); },
         "dump tensor 'decoder.decoder_layers.0.weight' has shape"},
    });
}

}  // namespace
