#include "asr/diarization/sortformer_config.h"

#include <stdexcept>
#include <string>

#include "asr/model/model_geometry.h"

namespace korvel::asr {

namespace {

EncoderConfig read_encoder(const ggml_runtime::GGUFLoader& l) {
    const std::string p = "sortformer.encoder.";
    EncoderConfig e;
    e.d_model = read_u32_as_int(l, p + "d_model", 512);
    e.n_layers = read_u32_as_int(l, p + "n_layers", 17);
    e.n_heads = read_u32_as_int(l, p + "n_heads", 8);
    e.d_ff = read_u32_as_int(l, p + "d_ff", 2048);
    e.conv_kernel_size = read_u32_as_int(l, p + "conv_kernel_size", 9);
    e.subsampling_factor = read_u32_as_int(l, p + "subsampling_factor", 8);
    e.subsampling_conv_channels = read_u32_as_int(l, p + "subsampling_conv_channels", 256);
    e.feat_in = read_u32_as_int(l, p + "feat_in", 128);
    e.xscaling = l.get_bool(p + "xscaling", true);
    e.use_bias = l.get_bool(p + "use_bias", true);
    e.pos_emb_max_len = read_u32_as_int(l, p + "pos_emb_max_len", 5000);
    e.conv_norm = l.get_str(p + "conv_norm", "batch_norm") == "layer_norm" ? ConvNorm::LayerNorm : ConvNorm::BatchNorm;
    // A full-context encoder: the remaining members keep the record's defaults.
    return e;
}

}  // namespace

SortformerModelConfig read_sortformer_config(const ggml_runtime::GGUFLoader& l) {
    SortformerModelConfig c;
    c.encoder = read_encoder(l);
    c.transformer.n_layers = read_u32_as_int(l, "sortformer.transformer.n_layers", 18);
    c.transformer.hidden_size = read_u32_as_int(l, "sortformer.transformer.hidden_size", 192);
    c.transformer.inner_size = read_u32_as_int(l, "sortformer.transformer.inner_size", 768);
    c.transformer.n_heads = read_u32_as_int(l, "sortformer.transformer.n_heads", 8);
    if (l.get_bool("sortformer.transformer.pre_ln", false))
        throw std::runtime_error("sortformer: pre_ln transformer variant is not supported");
    c.num_speakers = read_u32_as_int(l, "sortformer.num_speakers", 4);
    const std::string s = "sortformer.scoring.";
    c.scoring.spkcache_sil_frames_per_spk = read_u32_as_int(l, s + "spkcache_sil_frames_per_spk", 3);
    c.scoring.pred_score_threshold = l.get_f32(s + "pred_score_threshold", 0.25f);
    c.scoring.scores_boost_latest = l.get_f32(s + "scores_boost_latest", 0.05f);
    c.scoring.sil_threshold = l.get_f32(s + "sil_threshold", 0.2f);
    c.scoring.strong_boost_rate = l.get_f32(s + "strong_boost_rate", 0.75f);
    c.scoring.weak_boost_rate = l.get_f32(s + "weak_boost_rate", 1.5f);
    c.scoring.min_pos_scores_rate = l.get_f32(s + "min_pos_scores_rate", 0.5f);
    const std::string p = "sortformer.preprocessor.";
    c.sample_rate = read_u32_as_int(l, p + "sample_rate", 16000);
    c.window_size = l.get_f32(p + "window_size", 0.025f);
    c.window_stride = l.get_f32(p + "window_stride", 0.01f);
    c.n_fft = read_u32_as_int(l, p + "n_fft", 512);
    c.features = read_u32_as_int(l, p + "features", uint32_t(c.encoder.feat_in));
    c.preemph = l.get_f32(p + "preemph", 0.97f);
    c.log_zero_guard = l.get_f32(p + "log_zero_guard", 5.9604645e-08f);

    auto n = [](double v) {
        std::string t = std::to_string(v);
        return t;
    };
    const TransformerConfig& t = c.transformer;
    require_geometry(t.hidden_size >= 1, "sortformer.transformer.hidden_size", std::to_string(t.hidden_size));
    require_geometry(t.inner_size >= 1, "sortformer.transformer.inner_size", std::to_string(t.inner_size));
    require_geometry(t.n_heads >= 1 && t.hidden_size % t.n_heads == 0, "sortformer.transformer.n_heads",
                     std::to_string(t.n_heads));
    require_geometry(c.num_speakers >= 1, "sortformer.num_speakers", std::to_string(c.num_speakers));
    require_geometry(c.sample_rate > 0, p + "sample_rate", std::to_string(c.sample_rate));
    require_geometry(c.window_size > 0.0f, p + "window_size", n(c.window_size));
    require_geometry(c.window_stride > 0.0f, p + "window_stride", n(c.window_stride));
    require_geometry(c.n_fft >= 2, p + "n_fft", std::to_string(c.n_fft));
    require_geometry(c.features == c.encoder.feat_in, p + "features", std::to_string(c.features));
    return c;
}

MelSpecConfig sortformer_frontend(const SortformerModelConfig& c) {
    MelSpecConfig m;
    m.sample_rate = c.sample_rate;
    m.n_fft = c.n_fft;
    m.n_mels = c.features;
    m.window_size = c.window_size;
    m.window_stride = c.window_stride;
    m.preemph = c.preemph;
    m.log_guard = c.log_zero_guard;
    // Both diarization paths ask for frames without normalisation, so the flag is never applied.
    m.normalize = true;
    m.stft_center_window = true;
    m.hann_periodic = false;
    m.mask_invalid_frames = false;
    m.f_min = 0.0f;
    m.f_max = 0.0f;
    return m;
}

void validate_sortformer_tensors(const ggml_runtime::GGUFLoader& l, const SortformerModelConfig& c,
                                 const char* pe_bin_path) {
    // An F16 or short filterbank would be misread or read past its end.
    const int64_t want = int64_t(c.features) * (c.n_fft / 2 + 1);
    if (l.has_tensor("preprocessor.fb") &&
        (l.get_tensor_type("preprocessor.fb") != GGML_TYPE_F32 || l.get_tensor_n_elements("preprocessor.fb") != want)) {
        throw std::runtime_error("sortformer: preprocessor.fb must be F32 with " + std::to_string(want) +
                                 " values (got " + std::to_string(l.get_tensor_n_elements("preprocessor.fb")) + ")");
    }
    validate_model_geometry(l, "sortformer", c.encoder, sortformer_frontend(c));
    validate_positional_table(l, "sortformer", c.encoder, pe_bin_path);
    // Every declared block is built before any weight is read: the file must hold the last one.
    if (c.transformer.n_layers > 0) {
        const std::string last = "transformer.layers." + std::to_string(c.transformer.n_layers - 1) +
                                 ".first_sub_layer.query_net.weight";
        require_geometry(l.has_tensor(last), "sortformer.transformer.n_layers",
                         std::to_string(c.transformer.n_layers));
    }
}

}  // namespace korvel::asr
