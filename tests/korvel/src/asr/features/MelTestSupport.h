#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "korvel/mel_spectrogram.h"

namespace korvel_test {

inline korvel::asr::MelSpecConfig standard_config(int n_mels = 80) {
    korvel::asr::MelSpecConfig c;
    c.sample_rate = 16000;
    c.n_fft = 512;
    c.n_mels = n_mels;
    c.window_size = 0.025f;
    c.window_stride = 0.01f;
    c.preemph = 0.97f;
    c.normalize = false;
    c.log_guard = 5.9604645e-08f;
    c.f_min = 0.0f;
    c.f_max = 0.0f;
    c.stft_center_window = true;
    c.hann_periodic = false;
    c.mask_invalid_frames = false;
    return c;
}

// Speech-like test signal: a few tones plus noise.
inline std::vector<float> test_signal(size_t n, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1250 * t) +
                                  0.1 * std::sin(2 * M_PI * 3100 * t)) +
               noise(rng);
    }
    return x;
}

// The whole pipeline in double precision with a naive DFT, from the definitions.
inline std::vector<double> reference_log_mel(const korvel::asr::MelSpectrogramExtractor& fe,
                                             const std::vector<float>& x, bool center, int& frames) {
    const auto& c = fe.config();
    const int n_fft = c.n_fft, hop = korvel::asr::mel_hop_samples(c), bins = n_fft / 2 + 1;
    const std::vector<float>& w = fe.window();
    const int win = static_cast<int>(w.size());
    const int half = n_fft / 2;
    std::vector<double> padded((center ? half : 0) + x.size() + half, 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        padded[(center ? half : 0) + i] = i == 0 ? x[0] : x[i] - double(c.preemph) * x[i - 1];
    frames = padded.size() < size_t(n_fft) ? 0 : static_cast<int>((padded.size() - n_fft) / hop + 1);
    std::vector<double> out(static_cast<size_t>(frames) * c.n_mels);
    const int offset = c.stft_center_window ? (n_fft - win) / 2 : 0;
    std::vector<double> power(bins);
    for (int t = 0; t < frames; ++t) {
        for (int k = 0; k < bins; ++k) {
            std::complex<double> acc = 0;
            for (int j = 0; j < win; ++j)
                acc += padded[t * hop + offset + j] * double(w[j]) *
                       std::polar(1.0, -2.0 * M_PI * k * (offset + j) / n_fft);
            power[k] = std::norm(acc);
        }
        for (int m = 0; m < c.n_mels; ++m) {
            double s = 0;
            for (int k = 0; k < bins; ++k) s += double(fe.mel_basis()[m * bins + k]) * power[k];
            out[t * c.n_mels + m] = std::log(s + c.log_guard);
        }
    }
    return out;
}

}  // namespace korvel_test
