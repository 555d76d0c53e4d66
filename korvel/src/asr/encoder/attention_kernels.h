// Small dense kernels for self-attention on the CPU: the score and context products of one head over a
// block of queries, and the softmax of a score row. Row-major float matrices with free row strides
// (in floats); sizes are small (tens of rows, a head's width, a sequence's length), so the kernels
// work from cache and need no packing. AVX2/FMA where the CPU has it, plain loops otherwise.
#pragma once

#include <cstddef>

namespace korvel::asr::kernels {

// c[r][j] = sum_k a[r][k] * b[j][k] for r < rows, j < cols, k < depth.
void dot_rows(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols, int depth, float* c,
              size_t ldc);

// out[r][j] = sum_t p[r][t] * v[t][j] for r < rows, j < cols, t < inner.
void weighted_rows(const float* p, size_t ldp, int rows, const float* v, size_t ldv, int inner, int cols,
                   float* out, size_t ldo);

// row[j] = softmax(row + add)[j] over n > 0 values, in place.
void softmax_row(float* row, const float* add, int n);

// Whether the AVX2/FMA forms run on this CPU (tests check both forms against each other).
bool simd_available();

// The plain forms, whatever the CPU.
namespace scalar {
void dot_rows(const float* a, size_t lda, int rows, const float* b, size_t ldb, int cols, int depth, float* c,
              size_t ldc);
void weighted_rows(const float* p, size_t ldp, int rows, const float* v, size_t ldv, int inner, int cols,
                   float* out, size_t ldo);
void softmax_row(float* row, const float* add, int n);
}  // namespace scalar

}  // namespace korvel::asr::kernels
