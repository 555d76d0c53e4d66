// --kind rnnt: a cache-aware FastConformer recognition model with an RNN-T predictor and joint in the
// generator's "asr" layout, for live streaming.
//
// Geometry, streaming context, front end, predictor and joint sizes and the tokenizer come from the dump's
// metadata; the trained weights from its tensors. The encoder must be the cache-aware form the streaming
// runner needs (causal convolutions, chunked attention, caches supported). The positional table and the
// mel filterbank are computed here, as for a generated model.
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

void require_cache_aware(const korvel::asr::EncoderConfig& e) {
    const std::string p = "asr.encoder.";
    if (!e.cache_supported) metadata_fault(p + "cache_supported", "must be true for a streaming transducer");
    if (e.conv_context != korvel::asr::ConvContext::Causal)
        metadata_fault(p + "conv_context", "must be causal for a streaming transducer");
    if (!e.att_context_chunked)
        metadata_fault(p + "att_context_style", "must be chunked_limited for a streaming transducer");
}

// Encoder projections as for CTC, and the predictor's and joint's matrices; the embedding stays F32.
bool stored_f16(const std::string& name) {
    if (encoder_matrix_in_f16(name)) return true;
    const bool weight = name.size() > 7 && name.compare(name.size() - 7, 7, ".weight") == 0;
    return weight && (name.rfind("joint.", 0) == 0 || name.find(".lstm.") != std::string::npos);
}

const ImportKindRegistration kRnnt("rnnt", [](TensorDump& dump, GgufModelWriter& w) {
    AsrModelRecipe recipe;
    recipe.head_type = "rnnt";
    recipe.head = AsrHead::Rnnt;
    recipe.name = optional_str(dump, "general.name", recipe.name);
    recipe.encoder = encoder_of(dump);
    require_cache_aware(recipe.encoder);
    recipe.tokenizer = tokenizer_of(dump);
    require_window_keys(dump);
    const nlohmann::json& normalize = required_key(dump, "asr.preprocessor.normalize");
    if (!normalize.is_string()) metadata_fault("asr.preprocessor.normalize", "is not a string");
    recipe.normalize = normalize.get<std::string>();
    const std::string r = "asr.rnnt.";
    recipe.pred_embed = positive_int(dump, r + "pred_embed_dim");
    recipe.pred_hidden = positive_int(dump, r + "pred_hidden");
    recipe.pred_layers = positive_int(dump, r + "pred_num_layers");
    recipe.joint_dim = positive_int(dump, r + "joint_dim");

    const korvel::asr::EncoderConfig e = recipe.encoder;
    GgufModelWriter::ValueHook from_dump = dump.value_hook();
    w.set_value_hook([e, from_dump](const std::string& name, ggml_type type, const std::vector<int64_t>& shape) {
        if (name == "encoder.pos_enc.pe") return positional_table(e.d_model, e.pos_emb_max_len);
        if (name == "preprocessor.fb") return mel_filterbank(kSampleRate, kFft, e.feat_in);
        return from_dump(name, type, shape);
    });
    w.set_matrix_type_filter(GGML_TYPE_F16, stored_f16);
    WeightSource unused(0);
    fill_asr_model(w, unused, recipe);
});

}  // namespace
}  // namespace korvel::testmodels
