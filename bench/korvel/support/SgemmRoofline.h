#pragma once
// The same-run ceiling an encoder step's arithmetic is measured against: what OpenBLAS's sgemm reaches on
// the products of one step, shaped as the encoder shapes them (activations times transposed weights).
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace bench_support {

struct SgemmShape {
    int m, n, k, repeat;  // rows, columns, inner length; how often one step runs it
};

// GFLOP/s over the shapes, each its best of five runs after a warm-up: on a shared machine the fastest run is
// the one least disturbed by others.
inline double sgemm_roofline(const std::vector<SgemmShape>& shapes, int threads) {
    openblas_set_num_threads(threads);
    double flops = 0, seconds = 0;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (const SgemmShape& s : shapes) {
        std::vector<float> a(size_t(s.m) * s.k), b(size_t(s.k) * s.n), out(size_t(s.m) * s.n);
        for (auto& v : a) v = dist(rng);
        for (auto& v : b) v = dist(rng);
        double dt = 1e30;
        for (int r = 0; r < 6; ++r) {
            const auto start = std::chrono::steady_clock::now();
            cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, s.m, s.n, s.k, 1, a.data(), s.k, b.data(), s.k,
                        0, out.data(), s.n);
            if (r > 0)  // the first is the warm-up
                dt = std::min(dt,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        flops += 2.0 * s.m * s.n * s.k * s.repeat;
        seconds += dt * s.repeat;
    }
    return flops / seconds / 1e9;
}

}  // namespace bench_support
