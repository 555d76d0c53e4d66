#include "asr/features/fft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_FFT_AVX 1
#include <immintrin.h>
#endif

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

namespace {

constexpr int kLanes = FftPlan::kLanes;

void swap_rows(float* data, int a, int b) {
    std::swap_ranges(data + a * kLanes, data + (a + 1) * kLanes, data + b * kLanes);
}

// The butterflies of forward() over rows of kLanes values. Products and sums stay separate operations
// (no fused multiply-add), as in the scalar transform.
void butterflies_scalar(float* re, float* im, int n, const std::complex<float>* twiddles) {
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2;
        const int step = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const float wr = twiddles[k * step].real(), wi = twiddles[k * step].imag();
                float* er = re + (start + k) * kLanes;
                float* ei = im + (start + k) * kLanes;
                float* br = re + (start + k + half) * kLanes;
                float* bi = im + (start + k + half) * kLanes;
                for (int l = 0; l < kLanes; ++l) {
                    const float odd_re = wr * br[l] - wi * bi[l];
                    const float odd_im = wr * bi[l] + wi * br[l];
                    const float even_re = er[l], even_im = ei[l];
                    er[l] = even_re + odd_re;
                    ei[l] = even_im + odd_im;
                    br[l] = even_re - odd_re;
                    bi[l] = even_im - odd_im;
                }
            }
        }
    }
}

#ifdef KORVEL_FFT_AVX
// AVX without FMA: the compiler may not contract a product and a sum into one rounding.
__attribute__((target("avx"))) void butterflies_avx(float* re, float* im, int n,
                                                    const std::complex<float>* twiddles) {
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2;
        const int step = n / len;
        for (int start = 0; start < n; start += len) {
            for (int k = 0; k < half; ++k) {
                const __m256 wr = _mm256_set1_ps(twiddles[k * step].real());
                const __m256 wi = _mm256_set1_ps(twiddles[k * step].imag());
                float* er = re + (start + k) * kLanes;
                float* ei = im + (start + k) * kLanes;
                float* br = re + (start + k + half) * kLanes;
                float* bi = im + (start + k + half) * kLanes;
                const __m256 b_re = _mm256_loadu_ps(br), b_im = _mm256_loadu_ps(bi);
                const __m256 odd_re = _mm256_sub_ps(_mm256_mul_ps(wr, b_re), _mm256_mul_ps(wi, b_im));
                const __m256 odd_im = _mm256_add_ps(_mm256_mul_ps(wr, b_im), _mm256_mul_ps(wi, b_re));
                const __m256 even_re = _mm256_loadu_ps(er), even_im = _mm256_loadu_ps(ei);
                _mm256_storeu_ps(er, _mm256_add_ps(even_re, odd_re));
                _mm256_storeu_ps(ei, _mm256_add_ps(even_im, odd_im));
                _mm256_storeu_ps(br, _mm256_sub_ps(even_re, odd_re));
                _mm256_storeu_ps(bi, _mm256_sub_ps(even_im, odd_im));
            }
        }
    }
}

bool avx_available() {
    static const bool available = __builtin_cpu_supports("avx");
    return available;
}
#endif

}  // namespace

void FftPlan::forward_lanes(float* re, float* im) const {
    for (int i = 0; i < n_; ++i) {
        const int r = bit_reverse_[i];
        if (r > i) {
            swap_rows(re, i, r);
            swap_rows(im, i, r);
        }
    }
#ifdef KORVEL_FFT_AVX
    if (avx_available()) return butterflies_avx(re, im, n_, twiddles_.data());
#endif
    butterflies_scalar(re, im, n_, twiddles_.data());
}

}  // namespace korvel::asr
