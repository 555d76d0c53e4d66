// A plain double-precision forward pass of the voice-activity network, read straight from a model file,
// for checking the graph.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "ggml.h"
#include "runtime/ggml/loader.h"

namespace korvel_test {

class VadReference {
  public:
    explicit VadReference(const std::string& path) : loader_(path) {
        basis_ = read("stft.basis");
        for (int i = 0; i < 4; ++i) {
            conv_w_.push_back(read("encoder." + std::to_string(i) + ".conv.weight"));
            conv_b_.push_back(read("encoder." + std::to_string(i) + ".conv.bias"));
        }
        w_ih_ = read("lstm.ih.weight");
        b_ih_ = read("lstm.ih.bias");
        w_hh_ = read("lstm.hh.weight");
        b_hh_ = read("lstm.hh.bias");
        w_f_ = read("final_conv.weight");
        b_f_ = read("final_conv.bias");
        h_.assign(kH, 0.0);
        c_.assign(kH, 0.0);
    }

    void reset() {
        h_.assign(kH, 0.0);
        c_.assign(kH, 0.0);
    }

    // One window of 512 samples; carries the recurrent state to the next call.
    double step(const float* w) {
        const int W = 512, C = 64, L = W + 2 * C;
        std::vector<double> padded(L);
        for (int i = 0; i < W; ++i) padded[size_t(C + i)] = w[i];
        for (int j = 0; j < C; ++j) {
            padded[size_t(C - 1 - j)] = w[j + 1];
            padded[size_t(C + W + j)] = w[W - 2 - j];
        }
        const int steps = (L - 256) / 128 + 1, F = 129;
        std::vector<std::vector<double>> x(F, std::vector<double>(size_t(steps)));
        for (int t = 0; t < steps; ++t) {
            for (int f = 0; f < F; ++f) {
                double re = 0, im = 0;
                for (int k = 0; k < 256; ++k) {
                    re += basis_[size_t(k + 256 * f)] * padded[size_t(t * 128 + k)];
                    im += basis_[size_t(k + 256 * (f + F))] * padded[size_t(t * 128 + k)];
                }
                x[size_t(f)][size_t(t)] = std::sqrt(re * re + im * im);
            }
        }
        const int in_ch[] = {129, 128, 64, 64}, out_ch[] = {128, 64, 64, 128}, stride[] = {1, 2, 2, 1};
        for (int l = 0; l < 4; ++l) {
            const int len = int(x[0].size()), out_len = (len + 2 - 3) / stride[l] + 1;
            std::vector<std::vector<double>> y(size_t(out_ch[l]), std::vector<double>(size_t(out_len)));
            for (int o = 0; o < out_ch[l]; ++o) {
                for (int t = 0; t < out_len; ++t) {
                    double s = conv_b_[size_t(l)][size_t(o)];
                    for (int i = 0; i < in_ch[l]; ++i) {
                        for (int k = 0; k < 3; ++k) {
                            const int at = t * stride[l] + k - 1;
                            if (at < 0 || at >= len) continue;
                            s += conv_w_[size_t(l)][size_t(k + 3 * (i + in_ch[l] * o))] * x[size_t(i)][size_t(at)];
                        }
                    }
                    y[size_t(o)][size_t(t)] = std::max(s, 0.0);
                }
            }
            x = std::move(y);
        }
        std::vector<double> g(4 * kH);
        for (int j = 0; j < 4 * kH; ++j) {
            double s = b_ih_[size_t(j)] + b_hh_[size_t(j)];
            for (int i = 0; i < kH; ++i)
                s += w_ih_[size_t(i + kH * j)] * x[size_t(i)][0] + w_hh_[size_t(i + kH * j)] * h_[size_t(i)];
            g[size_t(j)] = s;
        }
        auto sig = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
        double logit = b_f_[0];
        for (int i = 0; i < kH; ++i) {
            const double ig = sig(g[size_t(i)]), fg = sig(g[size_t(kH + i)]), u = std::tanh(g[size_t(2 * kH + i)]),
                         og = sig(g[size_t(3 * kH + i)]);
            c_[size_t(i)] = fg * c_[size_t(i)] + ig * u;
            h_[size_t(i)] = og * std::tanh(c_[size_t(i)]);
            logit += w_f_[size_t(i)] * std::max(h_[size_t(i)], 0.0);
        }
        return sig(logit);
    }

  private:
    static constexpr int kH = 128;

    std::vector<double> read(const std::string& name) {
        const int64_t n = loader_.get_tensor_n_elements(name);
        std::vector<double> out(static_cast<size_t>(n));
        if (loader_.get_tensor_type(name) == GGML_TYPE_F16) {
            const auto* p = reinterpret_cast<const ggml_fp16_t*>(loader_.get_tensor_file_data(name, size_t(n) * 2));
            for (int64_t i = 0; i < n; ++i) out[size_t(i)] = ggml_fp16_to_fp32(p[i]);
        } else {
            const float* p = loader_.get_tensor_file_data(name, size_t(n) * 4);
            for (int64_t i = 0; i < n; ++i) out[size_t(i)] = p[i];
        }
        return out;
    }

    ggml_runtime::GGUFLoader loader_;
    std::vector<double> basis_, w_ih_, b_ih_, w_hh_, b_hh_, w_f_, b_f_;
    std::vector<std::vector<double>> conv_w_, conv_b_;
    std::vector<double> h_, c_;
};

}  // namespace korvel_test
