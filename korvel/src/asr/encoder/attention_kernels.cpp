#include "asr/encoder/attention_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_ATTENTION_AVX2 1
#include <immintrin.h>
#endif

namespace korvel::asr::kernels {

namespace scalar {

void dot_rows(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols, int depth, float* c,
              size_t ldc) {
    for (int r = 0; r < rows; ++r) {
        for (int j = 0; j < cols; ++j) {
            float s = 0;
            for (int k = 0; k < depth; ++k) s += a[r * lda + k] * b[j * ldb + k];
            c[r * ldc + j] = s;
        }
    }
}

void weighted_rows(const float* p, size_t ldp, int rows, const float* v, size_t ldv, int inner, int cols,
                   float* out, size_t ldo) {
    for (int r = 0; r < rows; ++r) {
        float* o = out + r * ldo;
        std::fill(o, o + cols, 0.0f);
        for (int t = 0; t < inner; ++t) {
            const float w = p[r * ldp + t];
            for (int j = 0; j < cols; ++j) o[j] += w * v[t * ldv + j];
        }
    }
}

void softmax_row(float* row, const float* add, int n) {
    float max = -std::numeric_limits<float>::infinity();
    for (int j = 0; j < n; ++j) {
        row[j] += add[j];
        max = std::max(max, row[j]);
    }
    double sum = 0;
    for (int j = 0; j < n; ++j) {
        row[j] = std::exp(row[j] - max);
        sum += row[j];
    }
    const float inv = float(1.0 / sum);
    for (int j = 0; j < n; ++j) row[j] *= inv;
}

}  // namespace scalar

#ifdef KORVEL_ATTENTION_AVX2

namespace {

#define KORVEL_AVX2 __attribute__((target("avx2,fma")))

// The blocks' loops over rows and columns are unrolled by hand-given pragmas: their accumulators must
// live in registers, which -O2 alone does not do for arrays of vectors.

// Lanes [0, n) set, for n in [0, 8].
KORVEL_AVX2 inline __m256i lanes(int n) {
    alignas(32) static const int32_t bits[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + 8 - n));
}

// The sums of four vectors' lanes, in order.
KORVEL_AVX2 inline __m128 sum4(__m256 a, __m256 b, __m256 c, __m256 d) {
    const __m256 s = _mm256_hadd_ps(_mm256_hadd_ps(a, b), _mm256_hadd_ps(c, d));
    return _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
}

KORVEL_AVX2 inline float sum1(__m256 a) {
    const __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 h = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(h, _mm_movehdup_ps(h)));
}

// R rows of a against N rows of b (R <= 3, N <= 4): twelve accumulators at most, one vector of depth
// at a time, the depth's tail through masked loads.
template <int R, int N>
KORVEL_AVX2 void dot_block(const float* a, size_t lda, const float* b, size_t ldb, int depth, float* c,
                           size_t ldc) {
    __m256 acc[R][N];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
        for (int n = 0; n < N; ++n) acc[r][n] = _mm256_setzero_ps();
    int k = 0;
    for (; k + 8 <= depth; k += 8) {
        __m256 bv[N];
#pragma GCC unroll 8
        for (int n = 0; n < N; ++n) bv[n] = _mm256_loadu_ps(b + n * ldb + k);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256 av = _mm256_loadu_ps(a + r * lda + k);
#pragma GCC unroll 8
            for (int n = 0; n < N; ++n) acc[r][n] = _mm256_fmadd_ps(av, bv[n], acc[r][n]);
        }
    }
    if (k < depth) {
        const __m256i m = lanes(depth - k);
        __m256 bv[N];
#pragma GCC unroll 8
        for (int n = 0; n < N; ++n) bv[n] = _mm256_maskload_ps(b + n * ldb + k, m);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256 av = _mm256_maskload_ps(a + r * lda + k, m);
#pragma GCC unroll 8
            for (int n = 0; n < N; ++n) acc[r][n] = _mm256_fmadd_ps(av, bv[n], acc[r][n]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        if constexpr (N == 4) {
            _mm_storeu_ps(c + r * ldc, sum4(acc[r][0], acc[r][1], acc[r][2], acc[r][3]));
        } else {
#pragma GCC unroll 8
            for (int n = 0; n < N; ++n) c[r * ldc + n] = sum1(acc[r][n]);
        }
    }
}

// f(std::integral_constant<int, n>) for n == count, where 1 <= n <= Max; nothing for 0: the tails of a
// row or column loop, each with its own fixed block size.
template <int Max, typename F>
inline void with_count(int count, F&& f) {
    if constexpr (Max > 0) {
        if (count == Max) return f(std::integral_constant<int, Max>{});
        with_count<Max - 1>(count, f);
    }
}

template <int R>
KORVEL_AVX2 void dot_row_block(const float* a, size_t lda, const float* b, size_t ldb, int cols, int depth,
                               float* c, size_t ldc) {
    int j = 0;
    for (; j + 4 <= cols; j += 4) dot_block<R, 4>(a, lda, b + j * ldb, ldb, depth, c + j, ldc);
    with_count<3>(cols - j, [&](auto n) { dot_block<R, n()>(a, lda, b + j * ldb, ldb, depth, c + j, ldc); });
}

KORVEL_AVX2 void dot_rows_avx2(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols,
                               int depth, float* c, size_t ldc) {
    int r = 0;
    for (; r + 3 <= rows; r += 3) dot_row_block<3>(a + r * lda, lda, b, ldb, cols, depth, c + r * ldc, ldc);
    with_count<2>(rows - r, [&](auto n) {
        dot_row_block<n()>(a + r * lda, lda, b, ldb, cols, depth, c + r * ldc, ldc);
    });
}

// R rows of weights (R <= 6) times up to 16 columns of v: twelve accumulators, v's row loaded once for
// all R rows. Full blocks load without masks.
template <int R, bool Full>
KORVEL_AVX2 void weighted_block(const float* p, size_t ldp, const float* v, size_t ldv, int inner, int cols,
                                float* out, size_t ldo) {
    const __m256i m0 = lanes(Full ? 8 : std::min(cols, 8));
    const __m256i m1 = lanes(Full ? 8 : std::max(cols - 8, 0));
    __m256 acc[R][2];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_ps();
    for (int t = 0; t < inner; ++t) {
        const float* vt = v + t * ldv;
        const __m256 v0 = Full ? _mm256_loadu_ps(vt) : _mm256_maskload_ps(vt, m0);
        const __m256 v1 = Full ? _mm256_loadu_ps(vt + 8) : _mm256_maskload_ps(vt + 8, m1);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256 w = _mm256_broadcast_ss(p + r * ldp + t);
            acc[r][0] = _mm256_fmadd_ps(w, v0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(w, v1, acc[r][1]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        if (Full) {
            _mm256_storeu_ps(out + r * ldo, acc[r][0]);
            _mm256_storeu_ps(out + r * ldo + 8, acc[r][1]);
        } else {
            _mm256_maskstore_ps(out + r * ldo, m0, acc[r][0]);
            _mm256_maskstore_ps(out + r * ldo + 8, m1, acc[r][1]);
        }
    }
}

template <int R>
KORVEL_AVX2 void weighted_row_block(const float* p, size_t ldp, const float* v, size_t ldv, int inner,
                                    int cols, float* out, size_t ldo) {
    int j = 0;
    for (; j + 16 <= cols; j += 16) weighted_block<R, true>(p, ldp, v + j, ldv, inner, 16, out + j, ldo);
    if (j < cols) weighted_block<R, false>(p, ldp, v + j, ldv, inner, cols - j, out + j, ldo);
}

KORVEL_AVX2 void weighted_rows_avx2(const float* p, size_t ldp, int rows, const float* v, size_t ldv,
                                    int inner, int cols, float* out, size_t ldo) {
    int r = 0;
    for (; r + 6 <= rows; r += 6)
        weighted_row_block<6>(p + r * ldp, ldp, v, ldv, inner, cols, out + r * ldo, ldo);
    with_count<5>(rows - r, [&](auto n) {
        weighted_row_block<n()>(p + r * ldp, ldp, v, ldv, inner, cols, out + r * ldo, ldo);
    });
}

// exp(x) for x <= 0 (scores less their row's maximum), relative error near 1e-7; below -87.3 it
// flushes to zero, as a softmax weight that small is.
KORVEL_AVX2 inline __m256 exp_nonpositive(__m256 x) {
    const __m256 lo = _mm256_set1_ps(-87.3f);
    const __m256 under = _mm256_cmp_ps(x, lo, _CMP_LT_OQ);
    x = _mm256_max_ps(x, lo);
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // x - n ln 2 in two steps, so the reduced argument keeps its precision.
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 y = _mm256_set1_ps(1.9875691500e-4f);
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(1.3981999507e-3f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(8.3334519073e-3f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(4.1665795894e-2f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(1.6666665459e-1f));
    y = _mm256_fmadd_ps(y, r, _mm256_set1_ps(5.0000001201e-1f));
    y = _mm256_fmadd_ps(y, _mm256_mul_ps(r, r), _mm256_add_ps(r, _mm256_set1_ps(1.0f)));
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_andnot_ps(under, _mm256_mul_ps(y, _mm256_castsi256_ps(e)));
}

KORVEL_AVX2 void softmax_row_avx2(float* row, const float* add, int n) {
    const __m256 neg_inf = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    __m256 mx = neg_inf;
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 x = _mm256_add_ps(_mm256_loadu_ps(row + j), _mm256_loadu_ps(add + j));
        _mm256_storeu_ps(row + j, x);
        mx = _mm256_max_ps(mx, x);
    }
    const int tail = n - j;
    const __m256i m = lanes(tail);
    if (tail > 0) {
        const __m256 x = _mm256_add_ps(_mm256_maskload_ps(row + j, m), _mm256_maskload_ps(add + j, m));
        _mm256_maskstore_ps(row + j, m, x);
        mx = _mm256_max_ps(mx, _mm256_blendv_ps(neg_inf, x, _mm256_castsi256_ps(m)));
    }
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(mx), _mm256_extractf128_ps(mx, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    h = _mm_max_ss(h, _mm_movehdup_ps(h));
    const __m256 max = _mm256_set1_ps(_mm_cvtss_f32(h));

    __m256 sum = _mm256_setzero_ps();
    for (j = 0; j + 8 <= n; j += 8) {
        const __m256 e = exp_nonpositive(_mm256_sub_ps(_mm256_loadu_ps(row + j), max));
        _mm256_storeu_ps(row + j, e);
        sum = _mm256_add_ps(sum, e);
    }
    if (tail > 0) {
        const __m256 e = exp_nonpositive(_mm256_sub_ps(_mm256_maskload_ps(row + j, m), max));
        _mm256_maskstore_ps(row + j, m, e);
        sum = _mm256_add_ps(sum, _mm256_and_ps(e, _mm256_castsi256_ps(m)));
    }
    const __m256 inv = _mm256_set1_ps(1.0f / sum1(sum));
    for (j = 0; j + 8 <= n; j += 8) _mm256_storeu_ps(row + j, _mm256_mul_ps(_mm256_loadu_ps(row + j), inv));
    if (tail > 0) _mm256_maskstore_ps(row + j, m, _mm256_mul_ps(_mm256_maskload_ps(row + j, m), inv));
}

}  // namespace

bool simd_available() {
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}

void dot_rows(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols, int depth, float* c,
              size_t ldc) {
    if (simd_available()) return dot_rows_avx2(a, lda, rows, b, ldb, cols, depth, c, ldc);
    scalar::dot_rows(a, lda, rows, b, ldb, cols, depth, c, ldc);
}

void weighted_rows(const float* p, size_t ldp, int rows, const float* v, size_t ldv, int inner, int cols,
                   float* out, size_t ldo) {
    if (simd_available()) return weighted_rows_avx2(p, ldp, rows, v, ldv, inner, cols, out, ldo);
    scalar::weighted_rows(p, ldp, rows, v, ldv, inner, cols, out, ldo);
}

void softmax_row(float* row, const float* add, int n) {
    if (simd_available()) return softmax_row_avx2(row, add, n);
    scalar::softmax_row(row, add, n);
}

#else

bool simd_available() {
    return false;
}

void dot_rows(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols, int depth, float* c,
              size_t ldc) {
    scalar::dot_rows(a, lda, rows, b, ldb, cols, depth, c, ldc);
}

void weighted_rows(const float* p, size_t ldp, int rows, const float* v, size_t ldv, int inner, int cols,
                   float* out, size_t ldo) {
    scalar::weighted_rows(p, ldp, rows, v, ldv, inner, cols, out, ldo);
}

void softmax_row(float* row, const float* add, int n) {
    scalar::softmax_row(row, add, n);
}

#endif

}  // namespace korvel::asr::kernels
