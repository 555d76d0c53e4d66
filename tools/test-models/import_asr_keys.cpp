#include "import_asr_keys.h"

#include <climits>
#include <stdexcept>

namespace korvel::testmodels {

namespace {

constexpr const char* kWindowKeys[] = {"asr.preprocessor.stft_center_window", "asr.preprocessor.hann_periodic",
                                       "asr.preprocessor.mask_invalid_frames"};

bool ends_with(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int32_t optional_count(const TensorDump& dump, const std::string& key, int32_t fallback) {
    return dump.metadata().contains(key) ? counting_int(dump, key) : fallback;
}

int32_t optional_i32(const TensorDump& dump, const std::string& key, int32_t fallback) {
    if (!dump.metadata().contains(key)) return fallback;
    const nlohmann::json& v = dump.metadata()[key];
    if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX)
        metadata_fault(key, "is not a 32-bit integer");
    return v.get<int32_t>();
}

}  // namespace

void metadata_fault(const std::string& key, const std::string& what) {
    throw std::runtime_error("dump metadata '" + key + "' " + what);
}

const nlohmann::json& required_key(const TensorDump& dump, const std::string& key) {
    if (!dump.metadata().contains(key)) metadata_fault(key, "is missing");
    return dump.metadata()[key];
}

int32_t positive_int(const TensorDump& dump, const std::string& key) {
    const nlohmann::json& v = required_key(dump, key);
    if (!v.is_number_unsigned() || v.get<uint64_t>() == 0 || v.get<uint64_t>() > uint64_t(INT32_MAX))
        metadata_fault(key, "is not a positive integer");
    return v.get<int32_t>();
}

int32_t counting_int(const TensorDump& dump, const std::string& key) {
    const nlohmann::json& v = required_key(dump, key);
    if (!v.is_number_unsigned() || v.get<uint64_t>() > uint64_t(INT32_MAX))
        metadata_fault(key, "is not a whole number from 0 to 2^31 - 1");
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
    const std::string style = optional_str(dump, p + "att_context_style", "regular");
    if (style != "regular" && style != "chunked_limited")
        metadata_fault(p + "att_context_style", "is not regular or chunked_limited");
    e.att_context_chunked = style == "chunked_limited";
    e.cache_supported = optional_bool(dump, p + "cache_supported", e.cache_supported);
    e.train_left_ctx = optional_count(dump, p + "train_left_ctx", e.train_left_ctx);
    e.train_right_ctx = optional_count(dump, p + "train_right_ctx", e.train_right_ctx);
    e.offline_left_ctx = optional_i32(dump, p + "offline_left_ctx", e.offline_left_ctx);
    e.offline_right_ctx = optional_i32(dump, p + "offline_right_ctx", e.offline_right_ctx);
    return e;
}

TokenizerData tokenizer_of(const TensorDump& dump) {
    const std::string vocab_key = "asr.tokenizer.vocab";
    const nlohmann::json& vocab = required_key(dump, vocab_key);
    if (!vocab.is_array() || vocab.empty()) metadata_fault(vocab_key, "is not a list of pieces");
    TokenizerData t;
    for (const nlohmann::json& piece : vocab) {
        if (!piece.is_string()) metadata_fault(vocab_key, "holds an entry that is not a string");
        t.pieces.push_back(piece.get<std::string>());
    }
    const std::string model_key = "asr.tokenizer.spm_model";
    const nlohmann::json& model = required_key(dump, model_key);
    if (!model.is_string() || model.get<std::string>().empty()) metadata_fault(model_key, "is not a Base64 text");
    t.model_base64 = model.get<std::string>();
    return t;
}

void require_window_keys(const TensorDump& dump) {
    for (const char* key : kWindowKeys) {
        if (!required_key(dump, key).is_boolean()) metadata_fault(key, "is not a boolean");
    }
}

bool encoder_matrix_in_f16(const std::string& name) {
    if (!ends_with(name, ".weight")) return false;
    return name.find("linear") != std::string::npos || name.find("pointwise_conv") != std::string::npos ||
           name.find("pre_encode.out.weight") != std::string::npos;
}

}  // namespace korvel::testmodels
