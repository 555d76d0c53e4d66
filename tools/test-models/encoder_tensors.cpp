#include "encoder_tensors.h"

#include <algorithm>
#include <cmath>

namespace korvel::testmodels {

using korvel::asr::ConvContext;
using korvel::asr::ConvNorm;
using korvel::asr::EncoderConfig;

void add_linear(GgufModelWriter& w, WeightSource& src, const std::string& name, int in, int out, bool bias) {
    w.add_tensor(name + ".weight", GGML_TYPE_F32, {in, out}, src.projection(int64_t(in) * out, in));
    if (bias) w.add_tensor(name + ".bias", GGML_TYPE_F32, {out}, src.uniform(out, 0.05f));
}

void add_layer_norm(GgufModelWriter& w, WeightSource& src, const std::string& name, int d) {
    w.add_tensor(name + ".weight", GGML_TYPE_F32, {d}, src.gains(d));
    w.add_tensor(name + ".bias", GGML_TYPE_F32, {d}, src.uniform(d, 0.05f));
}

namespace {

int stride2_stages(int factor) {
    int n = 0;
    while ((1 << (n + 1)) <= factor) ++n;
    return n;
}

void add_conv2d(GgufModelWriter& w, WeightSource& src, const std::string& name, int kernel, int in, int out,
                bool depthwise) {
    const int fan_in = kernel * kernel * (depthwise ? 1 : in);
    const int64_t ic = depthwise ? 1 : in;
    w.add_tensor(name + ".weight", GGML_TYPE_F16, {kernel, kernel, ic, out},
                 src.projection(int64_t(kernel) * kernel * ic * out, fan_in));
    w.add_tensor(name + ".bias", GGML_TYPE_F32, {1, 1, out, 1}, src.uniform(out, 0.05f));
}

void add_pointwise(GgufModelWriter& w, WeightSource& src, const std::string& name, int in, int out, bool bias,
                   bool three_dim) {
    const int64_t n = int64_t(in) * out;
    if (three_dim) {
        w.add_tensor(name + ".weight", GGML_TYPE_F32, {1, in, out}, src.projection(n, in));
    } else {
        w.add_tensor(name + ".weight", GGML_TYPE_F32, {in, out}, src.projection(n, in));
    }
    if (bias) w.add_tensor(name + ".bias", GGML_TYPE_F32, {out}, src.uniform(out, 0.05f));
}

void add_subsampling(GgufModelWriter& w, WeightSource& src, const std::string& name,
                     const EncoderConfig& cfg) {
    const int c = cfg.subsampling_conv_channels;
    add_conv2d(w, src, name + ".conv.0", 3, 1, c, false);
    for (int s = 2; s <= stride2_stages(cfg.subsampling_factor); ++s) {
        add_conv2d(w, src, name + ".conv." + std::to_string(3 * s - 4), 3, c, c, true);
        add_conv2d(w, src, name + ".conv." + std::to_string(3 * s - 3), 1, c, c, false);
    }
    add_linear(w, src, name + ".out", subsampled_freq_bins(cfg) * c, cfg.d_model, true);
}

void add_attention(GgufModelWriter& w, WeightSource& src, const std::string& name, const EncoderConfig& cfg) {
    const int d = cfg.d_model;
    const int h = cfg.n_heads;
    const int dk = d / h;
    w.add_tensor(name + ".pos_bias_u", GGML_TYPE_F32, {dk, h}, src.uniform(int64_t(dk) * h, 0.1f));
    w.add_tensor(name + ".pos_bias_v", GGML_TYPE_F32, {dk, h}, src.uniform(int64_t(dk) * h, 0.1f));
    for (const char* part : {"linear_q", "linear_k", "linear_v", "linear_out"}) {
        add_linear(w, src, name + "." + part, d, d, cfg.use_bias);
    }
    add_linear(w, src, name + ".linear_pos", d, d, false);
}

void add_convolution(GgufModelWriter& w, WeightSource& src, const std::string& name, const EncoderConfig& cfg,
                     bool three_dim_pointwise) {
    const int d = cfg.d_model;
    const int k = cfg.conv_kernel_size;
    add_pointwise(w, src, name + ".pointwise_conv1", d, 2 * d, cfg.use_bias, three_dim_pointwise);
    w.add_tensor(name + ".depthwise_conv.weight", GGML_TYPE_F32, {k, 1, d},
                 src.projection(int64_t(k) * d, k));
    if (cfg.use_bias) w.add_tensor(name + ".depthwise_conv.bias", GGML_TYPE_F32, {d}, src.uniform(d, 0.05f));
    const std::string norm = name + ".batch_norm";
    if (cfg.conv_norm == ConvNorm::LayerNorm) {
        add_layer_norm(w, src, norm, d);
    } else {
        w.add_tensor(norm + ".weight", GGML_TYPE_F32, {1, d}, src.gains(d));
        w.add_tensor(norm + ".bias", GGML_TYPE_F32, {1, d}, src.uniform(d, 0.05f));
        w.add_tensor(norm + ".running_mean", GGML_TYPE_F32, {1, d}, src.uniform(d, 0.1f));
        w.add_tensor(norm + ".running_var", GGML_TYPE_F32, {1, d}, src.variances(d));
    }
    add_pointwise(w, src, name + ".pointwise_conv2", d, d, cfg.use_bias, three_dim_pointwise);
}

}  // namespace

int subsampled_freq_bins(const EncoderConfig& cfg) {
    int f = cfg.feat_in;
    for (int i = 0; i < stride2_stages(cfg.subsampling_factor); ++i) {
        f = cfg.conv_context == ConvContext::Causal ? f / 2 + 1 : (f + 1) / 2;
    }
    return f;
}

std::vector<float> positional_table(int d_model, int max_len) {
    const int rows = 2 * max_len - 1;
    std::vector<float> pe(static_cast<size_t>(rows) * d_model);
    for (int r = 0; r < rows; ++r) {
        const double pos = static_cast<double>(max_len - 1 - r);
        for (int i = 0; i < d_model; i += 2) {
            const double div = std::exp(-static_cast<double>(i) * std::log(10000.0) / d_model);
            pe[size_t(r) * d_model + i] = static_cast<float>(std::sin(pos * div));
            if (i + 1 < d_model) pe[size_t(r) * d_model + i + 1] = static_cast<float>(std::cos(pos * div));
        }
    }
    return pe;
}

void add_encoder_tensors(GgufModelWriter& w, WeightSource& src, const std::string& prefix,
                         const EncoderConfig& cfg, bool three_dim_pointwise) {
    const int d = cfg.d_model;
    add_subsampling(w, src, prefix + ".pre_encode", cfg);
    w.add_tensor(prefix + ".pos_enc.pe", GGML_TYPE_F32, {d, 2 * cfg.pos_emb_max_len - 1},
                 positional_table(d, cfg.pos_emb_max_len));
    for (int i = 0; i < cfg.n_layers; ++i) {
        const std::string l = prefix + ".layers." + std::to_string(i);
        add_layer_norm(w, src, l + ".norm_feed_forward1", d);
        add_linear(w, src, l + ".feed_forward1.linear1", d, cfg.d_ff, cfg.use_bias);
        add_linear(w, src, l + ".feed_forward1.linear2", cfg.d_ff, d, cfg.use_bias);
        add_layer_norm(w, src, l + ".norm_self_att", d);
        add_attention(w, src, l + ".self_attn", cfg);
        add_layer_norm(w, src, l + ".norm_conv", d);
        add_convolution(w, src, l + ".conv", cfg, three_dim_pointwise);
        add_layer_norm(w, src, l + ".norm_feed_forward2", d);
        add_linear(w, src, l + ".feed_forward2.linear1", d, cfg.d_ff, cfg.use_bias);
        add_linear(w, src, l + ".feed_forward2.linear2", cfg.d_ff, d, cfg.use_bias);
        add_layer_norm(w, src, l + ".norm_out", d);
    }
}

std::vector<float> mel_filterbank(int sample_rate, int n_fft, int features) {
    const int bins = n_fft / 2 + 1;
    auto hz_to_mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto mel_to_hz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    const double top = hz_to_mel(sample_rate / 2.0);
    std::vector<double> edges(features + 2);
    for (int m = 0; m < features + 2; ++m) edges[m] = mel_to_hz(top * m / (features + 1));
    std::vector<float> fb(static_cast<size_t>(features) * bins, 0.0f);
    for (int m = 0; m < features; ++m) {
        for (int b = 0; b < bins; ++b) {
            const double hz = static_cast<double>(b) * sample_rate / n_fft;
            const double up = (hz - edges[m]) / (edges[m + 1] - edges[m]);
            const double down = (edges[m + 2] - hz) / (edges[m + 2] - edges[m + 1]);
            fb[size_t(m) * bins + b] = static_cast<float>(std::max(0.0, std::min(up, down)));
        }
    }
    return fb;
}

void add_mel_filterbank(GgufModelWriter& w, int sample_rate, int n_fft, int features) {
    w.add_tensor("preprocessor.fb", GGML_TYPE_F32, {n_fft / 2 + 1, features},
                 mel_filterbank(sample_rate, n_fft, features));
}

}  // namespace korvel::testmodels
