#include "asr/model/model_geometry.h"

#include <climits>
#include <filesystem>
#include <stdexcept>

#include "asr/encoder/subsampling.h"

namespace korvel::asr {

namespace {

constexpr int32_t kMaxFftSize = 8192;
constexpr const char* kPositionalTable = "encoder.pos_enc.pe";

std::string last_layer_tensor(const EncoderConfig& e) {
    return "encoder.layers." + std::to_string(e.n_layers - 1) + ".norm_out.weight";
}

uint64_t file_size_or_zero(const char* path) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

}  // namespace

void throw_invalid_geometry(const std::string& key, const std::string& value) {
    throw std::runtime_error("invalid model geometry: " + key + "=" + value);
}

int32_t read_u32_as_int(const ggml_runtime::GGUFLoader& loader, const std::string& key, uint32_t def) {
    const uint32_t v = loader.get_u32(key, def);
    if (v > static_cast<uint32_t>(INT32_MAX)) throw_invalid_geometry(key, std::to_string(v));
    return static_cast<int32_t>(v);
}

EncoderConfig read_encoder_config(const ggml_runtime::GGUFLoader& loader, const std::string& prefix) {
    const std::string p = prefix + ".encoder.";
    EncoderConfig e;
    e.d_model = read_u32_as_int(loader, p + "d_model", 1024);
    e.n_layers = read_u32_as_int(loader, p + "n_layers", 42);
    e.n_heads = read_u32_as_int(loader, p + "n_heads", 8);
    e.d_ff = read_u32_as_int(loader, p + "d_ff", 4096);
    e.conv_kernel_size = read_u32_as_int(loader, p + "conv_kernel_size", 9);
    e.subsampling_factor = read_u32_as_int(loader, p + "subsampling_factor", 8);
    e.subsampling_conv_channels = read_u32_as_int(loader, p + "subsampling_conv_channels", 256);
    e.feat_in = read_u32_as_int(loader, p + "feat_in", 80);
    e.pos_emb_max_len = read_u32_as_int(loader, p + "pos_emb_max_len", 5000);
    e.xscaling = loader.get_bool(p + "xscaling", true);
    e.use_bias = loader.get_bool(p + "use_bias", true);
    e.conv_norm =
        loader.get_str(p + "conv_norm", "") == "layer_norm" ? ConvNorm::LayerNorm : ConvNorm::BatchNorm;
    e.conv_context =
        loader.get_str(p + "conv_context", "") == "causal" ? ConvContext::Causal : ConvContext::Symmetric;
    e.att_context_chunked = loader.get_str(p + "att_context_style", "regular") == "chunked_limited";
    e.cache_supported = loader.get_bool(p + "cache_supported", false);
    e.train_left_ctx = read_u32_as_int(loader, p + "train_left_ctx", 70);
    e.train_right_ctx = read_u32_as_int(loader, p + "train_right_ctx", 13);
    e.offline_left_ctx = loader.get_i32(p + "offline_left_ctx", -1);
    e.offline_right_ctx = loader.get_i32(p + "offline_right_ctx", -1);
    return e;
}

MelSpecConfig read_frontend_config(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                                   bool cache_supported) {
    const std::string p = prefix + ".preprocessor.";
    MelSpecConfig m;
    m.sample_rate = read_u32_as_int(loader, p + "sample_rate", 16000);
    m.window_size = loader.get_f32(p + "window_size", 0.025f);
    m.window_stride = loader.get_f32(p + "window_stride", 0.01f);
    m.n_fft = read_u32_as_int(loader, p + "n_fft", 512);
    m.n_mels = read_u32_as_int(loader, p + "features", 80);
    m.preemph = loader.get_f32(p + "preemph", 0.97f);
    m.normalize = loader.get_str(p + "normalize", "per_feature") == "per_feature";
    m.log_guard = 5.9604645e-08f;
    m.f_min = 0.0f;
    m.f_max = 0.0f;
    // Streaming-capable models were trained with a centred, symmetric window and masked tail frames.
    m.stft_center_window = loader.get_bool(p + "stft_center_window", cache_supported);
    m.hann_periodic = loader.get_bool(p + "hann_periodic", !cache_supported);
    m.mask_invalid_frames = loader.get_bool(p + "mask_invalid_frames", cache_supported);
    return m;
}

void validate_model_geometry(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                             const EncoderConfig& e, const MelSpecConfig& fe) {
    const std::string p = prefix + ".encoder.";
    auto at_least_one = [&](const char* key, int32_t v) {
        if (v < 1) throw_invalid_geometry(p + key, std::to_string(v));
    };
    at_least_one("d_model", e.d_model);
    at_least_one("d_ff", e.d_ff);
    at_least_one("n_layers", e.n_layers);
    at_least_one("subsampling_conv_channels", e.subsampling_conv_channels);
    at_least_one("feat_in", e.feat_in);
    at_least_one("pos_emb_max_len", e.pos_emb_max_len);
    if (e.n_heads < 1 || e.d_model % e.n_heads != 0)
        throw_invalid_geometry(p + "n_heads", std::to_string(e.n_heads));
    const int32_t f = e.subsampling_factor;
    if (f < 2 || (f & (f - 1)) != 0) throw_invalid_geometry(p + "subsampling_factor", std::to_string(f));
    const int32_t k = e.conv_kernel_size;
    if (k < 1 || (e.conv_context == ConvContext::Symmetric && k % 2 == 0)) {
        throw_invalid_geometry(p + "conv_kernel_size", std::to_string(k));
    }
    // The front end holds a dense n_fft x (n_fft/2 + 1) transform pair on its graph path: 8192 keeps
    // that near 270 MB, while 65536 would need about 34 GB.
    if (fe.n_fft < 1 || fe.n_fft > kMaxFftSize) {
        throw_invalid_geometry(prefix + ".preprocessor.n_fft", std::to_string(fe.n_fft));
    }
    if (fe.n_mels != e.feat_in) {
        throw_invalid_geometry(prefix + ".preprocessor.features", std::to_string(fe.n_mels));
    }
    if (loader.has_tensor("preprocessor.fb")) {
        const int64_t want = int64_t(fe.n_mels) * (fe.n_fft / 2 + 1);
        const int64_t have = loader.get_tensor_n_elements("preprocessor.fb");
        if (loader.get_tensor_type("preprocessor.fb") != GGML_TYPE_F32 || have != want) {
            throw_invalid_geometry("preprocessor.fb", std::to_string(have));
        }
    }
    // One layer object is built per declared layer before any weight is read: the file must hold the
    // last one.
    if (!loader.has_tensor(last_layer_tensor(e)))
        throw_invalid_geometry(p + "n_layers", std::to_string(e.n_layers));
    const std::string out = "encoder.pre_encode.out.weight";
    if (loader.has_tensor(out)) {
        const int64_t want =
            int64_t(SubSampling::output_freq_bins(e)) * e.subsampling_conv_channels * int64_t(e.d_model);
        const int64_t have = loader.get_tensor_n_elements(out);
        if (have != want) throw_invalid_geometry(out, std::to_string(have));
    }
}

}  // namespace korvel::asr

namespace korvel::asr {

void validate_positional_table(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                               const EncoderConfig& e, const char* pe_bin_path) {
    // The table [d_model, 2 * pos_emb_max_len - 1] is allocated before it is filled: its declared size
    // must be what the file (or the separate table file) holds.
    const int64_t rows = 2 * int64_t(e.pos_emb_max_len) - 1;
    const int64_t want = int64_t(e.d_model) * rows;
    const std::string key = prefix + ".encoder.pos_emb_max_len";
    if (loader.has_tensor(kPositionalTable)) {
        if (loader.get_tensor_n_elements(kPositionalTable) != want ||
            loader.get_tensor_type(kPositionalTable) != GGML_TYPE_F32)
            throw_invalid_geometry(key, std::to_string(e.pos_emb_max_len));
        return;
    }
    const bool has_table_file = pe_bin_path != nullptr && pe_bin_path[0] != '\0';
    if (!has_table_file || file_size_or_zero(pe_bin_path) < uint64_t(want) * sizeof(float))
        throw_invalid_geometry(key, std::to_string(e.pos_emb_max_len));
}

void check_vocabulary_size(const std::string& key, size_t pieces, int64_t classes) {
    if (int64_t(pieces) != classes) {
        throw std::runtime_error("vocabulary " + key + " has " + std::to_string(pieces) + " pieces for " +
                                 std::to_string(classes) + " classes of the head");
    }
}

}  // namespace korvel::asr
