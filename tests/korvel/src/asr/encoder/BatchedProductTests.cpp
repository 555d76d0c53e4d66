// ctest-label: asr
// Products of many planes (attention heads) as the BLAS backend runs them, one plane per thread when
// there are at least as many planes as threads, and one matrix against a stack of planes (a weight
// against a batch of sequences) as one call over all their rows, against a double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "EncoderHarness.h"
#include "runtime/ggml/session.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;

// No weights: the graph is one product of its two inputs.
class ProductRoot : public ggml_runtime::Module {
  public:
    void define_tensors(ggml_runtime::Session*) override {}
    void set_data(ggml_runtime::Session*) override {}
    TensorBag build_graph(ggml_runtime::Session*, TensorBag in, ggml_runtime::TensorContainer* g) override {
        const ggml_runtime::ggml_bf_tensor a = in.get_tensor(0);
        ggml_context* ctx = g->get_ctx_of_buffer_type(a.buft).ctx;
        TensorBag out;
        out.add_tensor({ggml_mul_mat(ctx, a.tensor, in.get_tensor(1).tensor), a.buft});
        return out;
    }
};

// The shapes cover one plane, fewer and more planes than threads, planes over two dimensions, a shared
// first operand (grouped heads), one first operand for every plane (a weight against a batch of 16
// windows, and odd sizes), and odd sizes; every inner length reaches the BLAS backend's minimum.
TEST(BatchedProducts, EveryPlaneEqualsTheDoubleReferenceAtEveryThreadCount) {
    struct Row {
        int k, m, n, planes2, planes3, shared;  // shared: planes of b per plane of a along dimension 2
    };
    const Row rows[] = {
        {33, 37, 41, 1, 1, 1}, {64, 125, 125, 8, 1, 1}, {37, 45, 33, 3, 1, 1},
        {35, 33, 39, 5, 3, 1}, {40, 47, 35, 6, 1, 3},   {64, 249, 125, 8, 1, 1},
        {64, 96, 44, 16, 1, 16}, {33, 37, 41, 3, 1, 3},
    };
    EncoderFile file =
        EncoderFile::smallest();  // the session needs a model file; the product uses none of it
    for (int threads : {1, 3, 4}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message()
                         << "k " << r.k << " m " << r.m << " n " << r.n << " planes " << r.planes2 << "x"
                         << r.planes3 << " shared " << r.shared << " threads " << threads);
            ggml_runtime::set_compute_threads_override(threads);
            const int a2 = r.planes2 / r.shared;
            const HostInput a{"a",
                              random_floats(size_t(r.k) * r.m * a2 * r.planes3, 3, 1.0f),
                              {},
                              {r.k, r.m, a2, r.planes3}};
            const HostInput b{"b",
                              random_floats(size_t(r.k) * r.n * r.planes2 * r.planes3, 4, 1.0f),
                              {},
                              {r.k, r.n, r.planes2, r.planes3}};
            ProductRoot root;
            BlockRunner runner(file.path(), {&root},
                               [&](auto* s, TensorBag in, auto* g) { return root.build_graph(s, in, g); });
            const auto out = runner.run({a, b}, 1, size_t(r.m) * r.n * r.planes2 * r.planes3);
            ggml_runtime::set_compute_threads_override(0);
            ASSERT_EQ(out[0].ne[0], r.m);
            ASSERT_EQ(out[0].ne[1], r.n);
            double err = 0;
            for (int p3 = 0; p3 < r.planes3; ++p3)
                for (int p2 = 0; p2 < r.planes2; ++p2)
                    for (int j = 0; j < r.n; ++j)
                        for (int i = 0; i < r.m; ++i) {
                            const size_t pa = size_t(p3) * a2 + size_t(p2 / r.shared);
                            const size_t pb = size_t(p3) * r.planes2 + size_t(p2);
                            double want = 0;
                            for (int e = 0; e < r.k; ++e)
                                want +=
                                    double(a.f32[(pa * r.m + i) * r.k + e]) * b.f32[(pb * r.n + j) * r.k + e];
                            const double got = out[0].values[(pb * r.n + j) * r.m + i];
                            err = std::max(err, std::abs(got - want) / std::sqrt(double(r.k)));
                        }
            EXPECT_LT(err, 1e-5);
        }
    }
}

}  // namespace
}  // namespace korvel_test
