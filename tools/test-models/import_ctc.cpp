// --kind ctc: a FastConformer recognition model with a CTC head in the generator's "asr" layout.
//
// The geometry and the tokenizer come from the dump's metadata (the model file's own keys); the trained
// weights come from its tensors. The positional table and the mel filterbank are computed here, exactly
// as for a generated model, so that they can never drift from what the loader's tests use.
#include <climits>
#include <stdexcept>
#include <string>

#include "asr_models.h"
#include "encoder_tensors.h"
#include "model_import.h"
#include "weight_source.h"

namespace korvel::testmodels {
namespace {

constexpr int kSampleRate = 16000;
constexpr int kFft = 512;

// The front end's window choices are stated in the file, never left to the loader's defaults.
constexpr const char* kWindowKeys[] = {"asr.preprocessor.stft_center_window", "asr.preprocessor.hann_periodic",
                                       "asr.preprocessor.mask_invalid_frames"};

[[noreturn]] void metadata_fault(const std::string& key, const std::string& what) {
    throw std::runtime_error("dump metadata '" + key + "' " + what);
}

const nlohmann::json& required(const TensorDump& dump, const std::string& key) {
    if (!dump.metadata().contains(key)) metadata_fault(key, "is missing");
    return dump.metadata()[key];
}

int32_t positive_int(const TensorDump& dump, const std::string& key) {
    const nlohmann::json& v = required(dump, key);
    if (!v.is_number_unsigned() || v.get<uint64_t>() == 0 || v.get<uint64_t>() > uint64_t(INT32_MAX))
        metadata_fault(key, "is not a positive integer");
    return v.get<int32_t>();
}

bool optional_bool(const TensorDump& dump, const std::string& key, bool fallback) {
    if (!dump.metadata().contains(key)) return fallback;
    const nlohmann::json& v = dump.metadata()[key];
    if (!v.is_boolean()) metadata_fault(key, "is not a boolean");
    return v.get<bool>();
}

std::string optional_str(const TensorDump& dump, const std::string& key, const std::string& fallback) {
    if (!dump.metadata().contains(key)) return fallback;
    const nlohmann::json& v = dump.metadata()[key];
    if (!v.is_string()) metadata_fault(key, "is not a string");
    return v.get<std::string>();
}

korvel::asr::EncoderConfig encoder_of(const TensorDump& dump) {
    const std::string p = "asr.encoder.";
    korvel::asr::EncoderConfig e;
    e.d_model = positive_int(dump, p + "d_model");
    e.n_layers = positive_int(dump, p + "n_layers");
    e.n_heads = positive_int(dump, p + "n_heads");
    e.d_ff = positive_int(dump, p + "d_ff");
    e.conv_kernel_size = positive_int(dump, p + "conv_kernel_size");
    e.subsampling_factor = positive_int(dump, p + "subsampling_factor");
    e.subsampling_conv_channels = positive_int(dump, p + "subsampling_conv_channels");
    e.feat_in = positive_int(dump, p + "feat_in");
    e.pos_emb_max_len = positive_int(dump, p + "pos_emb_max_len");
    if (e.d_model % e.n_heads != 0) metadata_fault(p + "n_heads", "does not divide asr.encoder.d_model");
    e.xscaling = optional_bool(dump, p + "xscaling", e.xscaling);
    e.use_bias = optional_bool(dump, p + "use_bias", e.use_bias);
    const std::string norm = optional_str(dump, p + "conv_norm", "batch_norm");
    if (norm != "batch_norm" && norm != "layer_norm") metadata_fault(p + "conv_norm", "is not batch_norm or layer_norm");
    e.conv_norm = norm == "layer_norm" ? korvel::asr::ConvNorm::LayerNorm : korvel::asr::ConvNorm::BatchNorm;
    const std::string context = optional_str(dump, p + "conv_context", "symmetric");
    if (context != "symmetric" && context != "causal") metadata_fault(p + "conv_context", "is not symmetric or causal");
    e.conv_context =
        context == "causal" ? korvel::asr::ConvContext::Causal : korvel::asr::ConvContext::Symmetric;
    return e;
}

TokenizerData tokenizer_of(const TensorDump& dump) {
    const std::string vocab_key = "asr.tokenizer.vocab";
    const nlohmann::json& vocab = required(dump, vocab_key);
    if (!vocab.is_array() || vocab.empty()) metadata_fault(vocab_key, "is not a list of pieces");
    TokenizerData t;
    for (const nlohmann::json& piece : vocab) {
        if (!piece.is_string()) metadata_fault(vocab_key, "holds an entry that is not a string");
        t.pieces.push_back(piece.get<std::string>());
    }
    const std::string model_key = "asr.tokenizer.spm_model";
    const nlohmann::json& model = required(dump, model_key);
    if (!model.is_string() || model.get<std::string>().empty()) metadata_fault(model_key, "is not a Base64 text");
    t.model_base64 = model.get<std::string>();
    return t;
}

// Projection matrices are stored F16, as in the generator's F16 variants; biases and norms stay F32.
bool stored_f16(const std::string& name) {
    const std::string suffix = ".weight";
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos;
}

const ImportKindRegistration kCtc("ctc", [](TensorDump& dump, GgufModelWriter& w) {
    AsrModelRecipe recipe;
    recipe.head_type = "ctc";
    recipe.name = optional_str(dump, "general.name", recipe.name);
    recipe.encoder = encoder_of(dump);
    recipe.tokenizer = tokenizer_of(dump);
    for (const char* key : kWindowKeys) {
        if (!required(dump, key).is_boolean()) metadata_fault(key, "is not a boolean");
    }

    const korvel::asr::EncoderConfig e = recipe.encoder;
    GgufModelWriter::ValueHook from_dump = dump.value_hook();
    w.set_value_hook([e, from_dump](const std::string& name, ggml_type type, const std::vector<int64_t>& shape) {
        if (name == "encoder.pos_enc.pe") return positional_table(e.d_model, e.pos_emb_max_len);
        if (name == "preprocessor.fb") return mel_filterbank(kSampleRate, kFft, e.feat_in);
        return from_dump(name, type, shape);
    });
    w.set_matrix_type_filter(GGML_TYPE_F16, stored_f16);
    // The layout draws its own random values too; the hook replaces every one of them.
    WeightSource unused(0);
    fill_asr_model(w, unused, recipe);
});

}  // namespace
}  // namespace korvel::testmodels
