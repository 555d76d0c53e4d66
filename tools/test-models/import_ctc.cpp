// --kind ctc: a FastConformer recognition model with a CTC head in the generator's "asr" layout.
//
// The geometry and the tokenizer come from the dump's metadata (the model file's own keys); the trained
// weights come from its tensors. The positional table and the mel filterbank are computed here, exactly
// as for a generated model, so that they can never drift from what the loader's tests use.
#include <string>

#include "asr_models.h"
#include "encoder_tensors.h"
#include "import_asr_keys.h"
#include "model_import.h"
#include "weight_source.h"

namespace korvel::testmodels {
namespace {

constexpr int kSampleRate = 16000;
constexpr int kFft = 512;

const ImportKindRegistration kCtc("ctc", [](TensorDump& dump, GgufModelWriter& w) {
    AsrModelRecipe recipe;
    recipe.head_type = "ctc";
    recipe.name = optional_str(dump, "general.name", recipe.name);
    recipe.encoder = encoder_of(dump);
    recipe.tokenizer = tokenizer_of(dump);
    require_window_keys(dump);

    const korvel::asr::EncoderConfig e = recipe.encoder;
    GgufModelWriter::ValueHook from_dump = dump.value_hook();
    w.set_value_hook([e, from_dump](const std::string& name, ggml_type type, const std::vector<int64_t>& shape) {
        if (name == "encoder.pos_enc.pe") return positional_table(e.d_model, e.pos_emb_max_len);
        if (name == "preprocessor.fb") return mel_filterbank(kSampleRate, kFft, e.feat_in);
        return from_dump(name, type, shape);
    });
    w.set_matrix_type_filter(GGML_TYPE_F16, encoder_matrix_in_f16);
    // The layout draws its own random values too; the hook replaces every one of them.
    WeightSource unused(0);
    fill_asr_model(w, unused, recipe);
});

}  // namespace
}  // namespace korvel::testmodels
