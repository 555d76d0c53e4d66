#include "asr/features/fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace korvel::asr {

FftPlan::FftPlan(int n) : n_(n), bit_reverse_(n > 0 ? n : 0), twiddles_(n > 1 ? n / 2 : 0) {
    if (n < 1 || (n & (n - 1)) != 0) throw std::invalid_argument("FFT size must be a power of 2");
    int bits = 0;
    while ((1 << bits) < n) ++bits;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b)) r |= 1 << (bits - 1 - b);
        bit_reverse_[i] = r;
    }
    for (int k = 0; k < n / 2; ++k) {
        const double angle = -2.0 * M_PI * k / n;
        twiddles_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
    }
}

void FftPlan::forward(std::complex<float>* data) const {
    for (int i = 0; i < n_; ++i) {
        const int r = bit_reverse_[i];
        if (r > i) std::swap(data[i], data[r]);
    }
    for (int len = 2; len <= n_; len <<= 1) {
        const int half = len / 2;
        const int step = n_ / len;  // stride into the table of size-n twiddles
        for (int start = 0; start < n_; start += len) {
            for (int k = 0; k < half; ++k) {
                // Written out: std::complex multiplication carries NaN/inf recovery we do not need here.
                const std::complex<float> w = twiddles_[k * step];
                const std::complex<float> b = data[start + k + half];
                const float odd_re = w.real() * b.real() - w.imag() * b.imag();
                const float odd_im = w.real() * b.imag() + w.imag() * b.real();
                const std::complex<float> even = data[start + k];
                data[start + k] = {even.real() + odd_re, even.imag() + odd_im};
                data[start + k + half] = {even.real() - odd_re, even.imag() - odd_im};
            }
        }
    }
}

}  // namespace korvel::asr
