#include "EncoderReference.h"

#include <algorithm>
#include <cmath>

namespace korvel_test {

using korvel::asr::ConvContext;
using korvel::asr::ConvNorm;

namespace {

double silu(double v) {
    return v / (1.0 + std::exp(-v));
}
double sigmoid(double v) {
    return 1.0 / (1.0 + std::exp(-v));
}

Frames add(const Frames& a, const Frames& b, double scale_b) {
    Frames out = a;
    for (size_t t = 0; t < a.size(); ++t)
        for (size_t i = 0; i < a[t].size(); ++i) out[t][i] += scale_b * b[t][i];
    return out;
}

}  // namespace

Frames reference_linear(const WeightFn& weights, const Frames& x, const std::string& name, int in, int out,
                        bool bias) {
    const std::vector<double> w = weights(name + ".weight");
    const std::vector<double> b = bias ? weights(name + ".bias") : std::vector<double>(out, 0.0);
    Frames y(x.size(), std::vector<double>(out, 0.0));
    for (size_t t = 0; t < x.size(); ++t)
        for (int o = 0; o < out; ++o) {
            double s = b[o];
            for (int i = 0; i < in; ++i) s += w[size_t(o) * in + i] * x[t][i];
            y[t][o] = s;
        }
    return y;
}

Frames reference_layer_norm(const WeightFn& weights, const Frames& x, const std::string& name) {
    const std::vector<double> g = weights(name + ".weight"), b = weights(name + ".bias");
    Frames y = x;
    for (auto& row : y) {
        double mean = 0, var = 0;
        for (double v : row) mean += v;
        mean /= row.size();
        for (double v : row) var += (v - mean) * (v - mean);
        var /= row.size();
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = (row[i] - mean) / std::sqrt(var + 1e-5) * g[i] + b[i];
    }
    return y;
}

Frames EncoderReference::linear(const Frames& x, const std::string& name, int in, int out, bool bias) const {
    return reference_linear(w_, x, name, in, out, bias);
}

Frames EncoderReference::layer_norm(const Frames& x, const std::string& name) const {
    return reference_layer_norm(w_, x, name);
}

Frames EncoderReference::feed_forward(const Frames& x, const std::string& name) const {
    Frames h = linear(x, name + ".linear1", cfg_.d_model, cfg_.d_ff, cfg_.use_bias);
    for (auto& row : h)
        for (double& v : row) v = silu(v);
    return linear(h, name + ".linear2", cfg_.d_ff, cfg_.d_model, cfg_.use_bias);
}

Frames EncoderReference::convolution(const Frames& x, const std::string& name, const Frames& cache) const {
    const int d = cfg_.d_model, k = cfg_.conv_kernel_size;
    Frames y = linear(x, name + ".pointwise_conv1", d, 2 * d, cfg_.use_bias);
    Frames gated(x.size(), std::vector<double>(d));
    for (size_t t = 0; t < x.size(); ++t)
        for (int c = 0; c < d; ++c) gated[t][c] = y[t][c] * sigmoid(y[t][c + d]);
    const bool causal = cfg_.conv_context == ConvContext::Causal;
    const int before = causal ? k - 1 : (k - 1) / 2;
    Frames padded;
    for (int i = 0; i < before; ++i) {
        if (causal && !cache.empty()) {
            padded.push_back(cache[size_t(i)]);
        } else {
            padded.push_back(std::vector<double>(d, 0.0));
        }
    }
    for (const auto& row : gated) padded.push_back(row);
    for (int i = 0; i < (causal ? 0 : (k - 1) / 2); ++i) padded.push_back(std::vector<double>(d, 0.0));
    const std::vector<double> dw = w_(name + ".depthwise_conv.weight");
    const std::vector<double> dwb =
        cfg_.use_bias ? w_(name + ".depthwise_conv.bias") : std::vector<double>(d, 0.0);
    Frames h(x.size(), std::vector<double>(d));
    for (size_t t = 0; t < x.size(); ++t)
        for (int c = 0; c < d; ++c) {
            double s = dwb[c];
            for (int j = 0; j < k; ++j) s += dw[size_t(c) * k + j] * padded[t + j][c];
            h[t][c] = s;
        }
    const std::string norm = name + ".batch_norm";
    if (cfg_.conv_norm == ConvNorm::LayerNorm) {
        h = layer_norm(h, norm);
    } else {
        const auto g = w_(norm + ".weight"), b = w_(norm + ".bias");
        const auto mean = w_(norm + ".running_mean"), var = w_(norm + ".running_var");
        for (auto& row : h)
            for (int c = 0; c < d; ++c) row[c] = (row[c] - mean[c]) / std::sqrt(var[c] + 1e-5) * g[c] + b[c];
    }
    for (auto& row : h)
        for (double& v : row) v = silu(v);
    return linear(h, name + ".pointwise_conv2", d, d, cfg_.use_bias);
}

std::vector<double> EncoderReference::position_row(int rel) const {
    static thread_local std::vector<double> table;
    static thread_local const EncoderReference* owner = nullptr;
    if (owner != this) {
        table = w_("encoder.pos_enc.pe");
        owner = this;
    }
    const size_t r = size_t(cfg_.pos_emb_max_len - 1 - rel);
    return std::vector<double>(table.begin() + r * cfg_.d_model, table.begin() + (r + 1) * cfg_.d_model);
}

Frames EncoderReference::attention(const Frames& x, const std::string& name, const Frames& keys_history,
                                   const std::vector<std::vector<double>>& mask) const {
    const int d = cfg_.d_model, h = cfg_.n_heads, dk = d / h;
    const int t = int(x.size());
    const Frames q = linear(x, name + ".linear_q", d, d, cfg_.use_bias);
    Frames k = linear(x, name + ".linear_k", d, d, cfg_.use_bias);
    Frames v = linear(x, name + ".linear_v", d, d, cfg_.use_bias);
    // keys_history holds earlier (already projected) keys then values: first half keys, second values.
    const int l = int(keys_history.size() / 2);
    Frames keys(keys_history.begin(), keys_history.begin() + l);
    Frames values(keys_history.begin() + l, keys_history.end());
    keys.insert(keys.end(), k.begin(), k.end());
    values.insert(values.end(), v.begin(), v.end());
    const int a = l + t;
    const auto u = w_(name + ".pos_bias_u"), vb = w_(name + ".pos_bias_v");
    // Projected positional rows for every relative position l + qi - kj that occurs.
    Frames rows;
    for (int rel = -(t - 1); rel <= a - 1; ++rel) rows.push_back(position_row(rel));
    const Frames proj = linear(rows, name + ".linear_pos", d, d, false);
    Frames ctx(size_t(t), std::vector<double>(d, 0.0));
    for (int qi = 0; qi < t; ++qi) {
        for (int hh = 0; hh < h; ++hh) {
            std::vector<double> scores(a);
            for (int kj = 0; kj < a; ++kj) {
                // Query qi sits at key position l + qi.
                const std::vector<double>& p = proj[size_t(l + qi - kj + t - 1)];
                double s = 0;
                for (int e = 0; e < dk; ++e) {
                    const int f = hh * dk + e;
                    s += (q[qi][f] + u[f]) * keys[kj][f] + (q[qi][f] + vb[f]) * p[f];
                }
                s /= std::sqrt(double(dk));
                if (!mask.empty()) s += mask[qi][kj];
                scores[kj] = s;
            }
            const double mx = *std::max_element(scores.begin(), scores.end());
            double sum = 0;
            for (double& s : scores) sum += (s = std::exp(s - mx));
            for (int kj = 0; kj < a; ++kj)
                for (int e = 0; e < dk; ++e)
                    ctx[qi][hh * dk + e] += scores[kj] / sum * values[kj][hh * dk + e];
        }
    }
    return linear(ctx, name + ".linear_out", d, d, cfg_.use_bias);
}

Frames EncoderReference::layer(const Frames& x, const std::string& name,
                               const std::vector<std::vector<double>>& mask) const {
    Frames r =
        add(x, feed_forward(layer_norm(x, name + ".norm_feed_forward1"), name + ".feed_forward1"), 0.5);
    Frames s = add(r, attention(layer_norm(r, name + ".norm_self_att"), name + ".self_attn", {}, mask), 1.0);
    Frames p = add(s, convolution(layer_norm(s, name + ".norm_conv"), name + ".conv"), 1.0);
    Frames q =
        add(p, feed_forward(layer_norm(p, name + ".norm_feed_forward2"), name + ".feed_forward2"), 0.5);
    return layer_norm(q, name + ".norm_out");
}

Frames EncoderReference::subsampling(const Frames& mel) const {
    // Planes: img[c][h][w], h = time, w = frequency.
    using Image = std::vector<std::vector<std::vector<double>>>;
    const bool causal = cfg_.conv_context == ConvContext::Causal;
    const int c = cfg_.subsampling_conv_channels;
    auto conv = [&](const Image& in, const std::string& name, bool depthwise, int kernel, int stride) {
        const int ic = int(in.size()), hh = int(in[0].size()), ww = int(in[0][0].size());
        const int before = kernel == 1 ? 0 : (causal ? 2 : 1);
        const int total = kernel == 1 ? 0 : (causal ? 3 : 2);
        const int oh = (hh + total - kernel) / stride + 1, ow = (ww + total - kernel) / stride + 1;
        const auto w = w_(name + ".weight"), b = w_(name + ".bias");
        Image out(size_t(c), std::vector<std::vector<double>>(oh, std::vector<double>(ow, 0.0)));
        for (int oc = 0; oc < c; ++oc)
            for (int y = 0; y < oh; ++y)
                for (int x = 0; x < ow; ++x) {
                    double s = b[oc];
                    for (int i = 0; i < (depthwise ? 1 : ic); ++i)
                        for (int ky = 0; ky < kernel; ++ky)
                            for (int kx = 0; kx < kernel; ++kx) {
                                const int sy = y * stride + ky - before, sx = x * stride + kx - before;
                                if (sy < 0 || sy >= hh || sx < 0 || sx >= ww) continue;
                                const int src = depthwise ? oc : i;
                                const size_t wi = depthwise
                                                      ? (size_t(oc) * kernel + ky) * kernel + kx
                                                      : ((size_t(oc) * ic + i) * kernel + ky) * kernel + kx;
                                s += w[wi] * in[src][sy][sx];
                            }
                    out[oc][y][x] = s;
                }
        return out;
    };
    auto relu = [](Image& img) {
        for (auto& p : img)
            for (auto& r : p)
                for (double& v : r) v = std::max(0.0, v);
    };
    Image img(1, mel);
    int stages = 0;
    while ((1 << (stages + 1)) <= cfg_.subsampling_factor) ++stages;
    const std::string p = "encoder.pre_encode.conv.";
    img = conv(img, p + "0", false, 3, 2);
    relu(img);
    for (int s = 2; s <= stages; ++s) {
        img = conv(img, p + std::to_string(3 * s - 4), true, 3, 2);
        img = conv(img, p + std::to_string(3 * s - 3), false, 1, 1);
        relu(img);
    }
    const int t = int(img[0].size()), f = int(img[0][0].size());
    Frames flat(size_t(t), std::vector<double>(size_t(f) * c));
    for (int y = 0; y < t; ++y)
        for (int ch = 0; ch < c; ++ch)
            for (int x = 0; x < f; ++x) flat[y][size_t(ch) * f + x] = img[ch][y][x];
    return linear(flat, "encoder.pre_encode.out", f * c, cfg_.d_model, true);
}

std::vector<std::vector<double>> EncoderReference::context_mask(int t) const {
    if (cfg_.offline_left_ctx < 0 && cfg_.offline_right_ctx < 0) return {};
    const int l = cfg_.offline_left_ctx < 0 ? t : cfg_.offline_left_ctx;
    const int r = cfg_.offline_right_ctx < 0 ? t : cfg_.offline_right_ctx;
    std::vector<std::vector<double>> m(size_t(t), std::vector<double>(size_t(t), 0.0));
    for (int q = 0; q < t; ++q)
        for (int k = 0; k < t; ++k) {
            bool masked;
            if (cfg_.att_context_chunked) {
                const int cq = q / (r + 1), ck = k / (r + 1);
                masked = cq - ck > l / (r + 1) || ck > cq;
            } else {
                masked = q - k > l || k - q > r;
            }
            if (masked) m[q][k] = -1e9;
        }
    return m;
}

Frames EncoderReference::encoder(const Frames& mel) const {
    Frames x = subsampling(mel);
    if (cfg_.xscaling)
        for (auto& row : x)
            for (double& v : row) v *= std::sqrt(double(cfg_.d_model));
    const auto mask = context_mask(int(x.size()));
    for (int i = 0; i < cfg_.n_layers; ++i) x = layer(x, "encoder.layers." + std::to_string(i), mask);
    return x;
}

}  // namespace korvel_test
