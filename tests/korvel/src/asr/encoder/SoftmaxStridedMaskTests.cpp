// ctest-label: asr
// ggml's fused softmax with a mask that is a strided view (contiguous rows at any row, plane and batch
// stride), as the attention's relative-shift scores reach it, against a double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "EncoderHarness.h"
#include "runtime/ggml/session.h"

namespace korvel_test {
namespace {

using ggml_runtime::TensorBag;

// Where the mask view lies in its flat buffer, in elements.
struct MaskView {
    int64_t ne[4];
    int64_t stride[4];  // stride[0] is 1: rows are contiguous
    int64_t offset;
    int64_t span() const {
        int64_t last = offset;
        for (int d = 0; d < 4; ++d) last += (ne[d] - 1) * stride[d];
        return last + 1;
    }
};

// No weights: the graph is one softmax of its first input, masked by a view of its second.
class SoftmaxRoot : public ggml_runtime::Module {
  public:
    SoftmaxRoot(MaskView view, float scale) : view_(view), scale_(scale) {}
    void define_tensors(ggml_runtime::Session*) override {}
    void set_data(ggml_runtime::Session*) override {}
    TensorBag build_graph(ggml_runtime::Session*, TensorBag in, ggml_runtime::TensorContainer* g) override {
        const ggml_runtime::ggml_bf_tensor a = in.get_tensor(0);
        ggml_tensor* flat = in.get_tensor(1).tensor;
        ggml_context* ctx = g->get_ctx_of_buffer_type(a.buft).ctx;
        const size_t es = sizeof(float);
        ggml_tensor* mask =
            ggml_view_4d(ctx, flat, view_.ne[0], view_.ne[1], view_.ne[2], view_.ne[3], view_.stride[1] * es,
                         view_.stride[2] * es, view_.stride[3] * es, view_.offset * es);
        TensorBag out;
        out.add_tensor({ggml_soft_max_ext(ctx, a.tensor, mask, scale_, 0.0f), a.buft});
        return out;
    }

  private:
    MaskView view_;
    float scale_;
};

// The relative shift of an [n, n, heads, batch] score block out of [2n - 1, n, heads, batch] scores.
MaskView shifted(int64_t n, int64_t heads, int64_t batch) {
    const int64_t plane = (2 * n - 1) * n;
    return {{n, n, heads, batch}, {1, 2 * n - 2, plane, plane * heads}, n - 1};
}

TEST(SoftmaxStridedMask, EveryRowEqualsTheDoubleReferenceAtEveryThreadCount) {
#ifndef GGML_SOFT_MAX_ROW_STRIDED_MASK
    FAIL() << "ggml lacks third_party/ggml/patches/0001-softmax-row-strided-mask.patch: run scripts/setup";
#endif
    struct Row {
        int64_t ne[4];  // scores
        MaskView mask;
        float scale;
    };
    const Row rows[] = {
        // The attention's own forms: a shifted view per head, odd lengths, one and two batch items.
        {{7, 7, 3, 1}, shifted(7, 3, 1), 0.125f},
        {{37, 37, 4, 2}, shifted(37, 4, 2), 0.35f},
        {{129, 129, 8, 1}, shifted(129, 8, 1), 1.0f},
        // Padded rows and planes, with an offset; one mask plane for every head; more mask rows than
        // score rows; a contiguous mask for comparison.
        {{9, 5, 3, 2}, {{9, 5, 3, 2}, {1, 13, 80, 250}, 3}, 0.5f},
        {{33, 9, 5, 2}, {{33, 9, 1, 2}, {1, 40, 0, 371}, 0}, 0.7f},
        {{11, 6, 2, 1}, {{11, 9, 2, 1}, {1, 12, 110, 0}, 1}, 1.0f},
        {{17, 4, 3, 1}, {{17, 4, 3, 1}, {1, 17, 68, 0}, 0}, 0.25f},
    };
    EncoderFile file =
        EncoderFile::smallest();  // the session needs a model file; the softmax uses none of it
    for (int threads : {1, 3, 4}) {
        for (const Row& r : rows) {
            const MaskView& m = r.mask;
            SCOPED_TRACE(testing::Message()
                         << "scores [" << r.ne[0] << "," << r.ne[1] << "," << r.ne[2] << "," << r.ne[3]
                         << "] mask strides " << m.stride[1] << "/" << m.stride[2] << "/" << m.stride[3]
                         << " offset " << m.offset << " threads " << threads);
            ggml_runtime::set_compute_threads_override(threads);
            const size_t n = size_t(r.ne[0] * r.ne[1] * r.ne[2] * r.ne[3]);
            const HostInput a{"a", random_floats(n, 5, 4.0f), {}, {r.ne[0], r.ne[1], r.ne[2], r.ne[3]}};
            const HostInput flat{"mask", random_floats(size_t(m.span()), 6, 3.0f), {}, {m.span(), 1, 1, 1}};
            SoftmaxRoot root(m, r.scale);
            BlockRunner runner(file.path(), {&root},
                               [&](auto* s, TensorBag in, auto* g) { return root.build_graph(s, in, g); });
            const auto out = runner.run({a, flat}, 1, n);
            ggml_runtime::set_compute_threads_override(0);
            ASSERT_EQ(out[0].values.size(), n);
            double err = 0;
            std::vector<double> z(size_t(r.ne[0]));
            for (int64_t i3 = 0; i3 < r.ne[3]; ++i3)
                for (int64_t i2 = 0; i2 < r.ne[2]; ++i2)
                    for (int64_t i1 = 0; i1 < r.ne[1]; ++i1) {
                        const size_t row = size_t(((i3 * r.ne[2] + i2) * r.ne[1] + i1) * r.ne[0]);
                        const int64_t mrow = m.offset + i1 * m.stride[1] + (i2 % m.ne[2]) * m.stride[2] +
                                             (i3 % m.ne[3]) * m.stride[3];
                        double top = -INFINITY, sum = 0;
                        for (int64_t i0 = 0; i0 < r.ne[0]; ++i0) {
                            z[size_t(i0)] =
                                double(r.scale) * a.f32[row + size_t(i0)] + flat.f32[size_t(mrow + i0)];
                            top = std::max(top, z[size_t(i0)]);
                        }
                        for (double& v : z) sum += (v = std::exp(v - top));
                        for (int64_t i0 = 0; i0 < r.ne[0]; ++i0)
                            err = std::max(err,
                                           std::abs(out[0].values[row + size_t(i0)] - z[size_t(i0)] / sum));
                    }
            EXPECT_LT(err, 1e-6);
        }
    }
}

}  // namespace
}  // namespace korvel_test
