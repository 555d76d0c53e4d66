// The ggml CPU kernels our patches change, against plain double-precision loops: the channels-last
// depthwise 2-D convolution, the F32 sigmoid, add, multiply and relu, concatenation and zero padding,
// over odd shapes and thread counts; and F32 products, whose columns sum alike alone and in a batch.
#include <ggml-cpu.h>
#include <ggml.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gguf/GgufFixture.h"

namespace {

using korvel_test::random_values;

// A context that owns its tensors' data; the graph runs on ggml's CPU compute directly.
class OpContext {
  public:
    OpContext() : ctx_(ggml_init({size_t(256) << 20, nullptr, false})) {}
    ~OpContext() { ggml_free(ctx_); }
    OpContext(const OpContext&) = delete;
    OpContext& operator=(const OpContext&) = delete;
    ggml_context* get() const { return ctx_; }

    ggml_tensor* tensor(std::initializer_list<int64_t> ne, const std::vector<float>& values) {
        const std::vector<int64_t> dims(ne);
        ggml_tensor* t = ggml_new_tensor(ctx_, GGML_TYPE_F32, int(dims.size()), dims.data());
        EXPECT_EQ(size_t(ggml_nelements(t)), values.size());
        std::memcpy(t->data, values.data(), ggml_nbytes(t));
        return t;
    }

    void compute(ggml_tensor* out, int threads) {
        ggml_cgraph* graph = ggml_new_graph(ctx_);
        ggml_build_forward_expand(graph, out);
        ASSERT_EQ(ggml_graph_compute_with_ctx(ctx_, graph, threads), GGML_STATUS_SUCCESS);
    }

  private:
    ggml_context* ctx_;
};

int64_t conv_out_size(int64_t in, int64_t k, int stride, int pad, int dilation) {
    return (in + 2 * pad - dilation * (k - 1) - 1) / stride + 1;
}

// Channels-last depthwise convolution: src [C, W, H, B] and kernel [C, KW, KH], channels fastest, as the
// encoder's subsampling (3x3, stride 2) and conformer convolution (K x 1, stride 1) use it. The table
// covers channel counts below, at and past the kernel's blocks of vectors, kernels of 3, 9 and 31 taps,
// strides 1 and 2, padding, a dilation, batches of 1 and 3, a one-row image and 1, 3 or 4 threads.
TEST(GgmlPatchedOps, ChannelsLastDepthwiseConvolutionMatchesDoubleLoops) {
    struct Row {
        int channels, width, height, kw, kh, stride, pad_x, pad_y, dilation, batch, threads;
    };
    const Row rows[] = {
        {5, 11, 9, 3, 3, 2, 1, 1, 1, 1, 1},     {67, 13, 7, 3, 3, 2, 1, 1, 1, 3, 3},
        {255, 20, 17, 3, 3, 2, 0, 0, 1, 3, 4},  {256, 41, 9, 3, 3, 2, 1, 1, 1, 1, 4},
        {512, 125, 1, 9, 1, 1, 4, 0, 1, 1, 4},  {511, 37, 1, 9, 1, 1, 4, 0, 1, 3, 3},
        {19, 40, 1, 31, 1, 1, 15, 0, 1, 3, 1},  {129, 33, 1, 31, 1, 1, 15, 0, 1, 1, 4},
        {80, 10, 1, 31, 1, 1, 15, 0, 1, 3, 3},  {67, 17, 1, 9, 1, 1, 0, 0, 1, 3, 4},
        {33, 15, 12, 3, 3, 1, 2, 1, 2, 3, 3},   {3, 7, 7, 3, 3, 1, 1, 1, 1, 1, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "channels " << r.channels << " image " << r.width << "x" << r.height
                                        << " kernel " << r.kw << "x" << r.kh << " stride " << r.stride
                                        << " batch " << r.batch << " threads " << r.threads);
        const int64_t c = r.channels, w = r.width, h = r.height, b = r.batch;
        const std::vector<float> x = random_values(size_t(c * w * h * b), 3 + r.channels, 1.0f);
        const std::vector<float> k = random_values(size_t(c * r.kw * r.kh), 5 + r.kw, 1.0f);
        OpContext op;
        ggml_context* ctx = op.get();
        ggml_tensor* src = ggml_permute(ctx, op.tensor({c, w, h, b}, x), 2, 0, 1, 3);  // [W, H, C, B]
        ggml_tensor* kt = ggml_reshape_4d(ctx, op.tensor({c, r.kw, r.kh}, k), c, 1, r.kw, r.kh);
        ggml_tensor* kernel = ggml_permute(ctx, kt, 3, 2, 0, 1);  // [KW, KH, 1, C]
        ggml_tensor* out = ggml_conv_2d_dw_direct(ctx, kernel, src, r.stride, r.stride, r.pad_x, r.pad_y,
                                                  r.dilation, r.dilation);
        op.compute(out, r.threads);

        const int64_t ow = conv_out_size(w, r.kw, r.stride, r.pad_x, r.dilation);
        const int64_t oh = conv_out_size(h, r.kh, r.stride, r.pad_y, r.dilation);
        ASSERT_EQ(out->ne[0], ow);
        ASSERT_EQ(out->ne[1], oh);
        const float* got = static_cast<const float*>(out->data);  // channels fastest in memory
        double worst = 0, scale = 0;
        for (int64_t n = 0; n < b; ++n)
            for (int64_t oy = 0; oy < oh; ++oy)
                for (int64_t ox = 0; ox < ow; ++ox)
                    for (int64_t ch = 0; ch < c; ++ch) {
                        double want = 0;
                        for (int ky = 0; ky < r.kh; ++ky) {
                            const int64_t sy = oy * r.stride - r.pad_y + ky * r.dilation;
                            if (sy < 0 || sy >= h) continue;
                            for (int kx = 0; kx < r.kw; ++kx) {
                                const int64_t sx = ox * r.stride - r.pad_x + kx * r.dilation;
                                if (sx < 0 || sx >= w) continue;
                                want += double(k[size_t((ky * r.kw + kx) * c + ch)]) *
                                        x[size_t(((n * h + sy) * w + sx) * c + ch)];
                            }
                        }
                        const double g = got[size_t(((n * oh + oy) * ow + ox) * c + ch)];
                        worst = std::max(worst, std::abs(g - want));
                        scale = std::max(scale, std::abs(want));
                    }
        EXPECT_LT(worst, 1e-6 * std::max(scale, 1.0));
    }
}

// F32 sigmoid over rows of odd lengths (vector blocks and their tails), inputs out to where the
// exponential overflows and underflows, a row-strided view like the GLU gate and 1, 3 or 4 threads.
TEST(GgmlPatchedOps, SigmoidMatchesDoubleLoops) {
    struct Row {
        int cols, rows, threads;
        bool strided;
        float range;
    };
    const Row rows[] = {
        {1, 3, 1, false, 8.0f},   {15, 7, 3, false, 8.0f},  {16, 5, 4, false, 30.0f},
        {17, 9, 1, true, 8.0f},   {512, 13, 4, true, 12.0f}, {1027, 3, 3, false, 120.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "cols " << r.cols << " rows " << r.rows << " threads " << r.threads
                                        << " strided " << r.strided);
        const int64_t stride = r.strided ? 2 * r.cols : r.cols;
        std::vector<float> x = random_values(size_t(stride * r.rows), 11 + r.cols, r.range);
        // Exact edges: zero, both signs past the exponential's limits and just inside them.
        const float edges[] = {0.0f, -0.0f, 88.0f, -88.0f, 89.0f, -89.0f, 104.0f, -104.0f, 1e-8f, -1e-8f};
        for (size_t i = 0; i < std::size(edges) && i < x.size(); ++i) x[i] = edges[i];
        OpContext op;
        ggml_context* ctx = op.get();
        ggml_tensor* all = op.tensor({stride, r.rows}, x);
        ggml_tensor* in = ggml_view_2d(ctx, all, r.cols, r.rows, all->nb[1], 0);
        ggml_tensor* out = ggml_sigmoid(ctx, in);
        op.compute(out, r.threads);
        const float* got = static_cast<const float*>(out->data);
        for (int64_t i = 0; i < r.rows; ++i)
            for (int64_t j = 0; j < r.cols; ++j) {
                const double v = x[size_t(i * stride + j)];
                const double want = 1.0 / (1.0 + std::exp(-v));
                const double g = got[size_t(i * r.cols + j)];
                ASSERT_LE(std::abs(g - want), 1e-6 * want + 1e-30) << "at x = " << v;
            }
    }
}

// F32 add and multiply: same shapes, a bias row broadcast over rows and batches (the products' biases),
// a row-strided first operand, in place and not, row lengths around the vector width, 1, 3 or 4 threads.
TEST(GgmlPatchedOps, AddAndMultiplyMatchDoubleLoops) {
    struct Row {
        int cols, rows, batch;
        bool bias_row, in_place, strided, multiply;
        int threads;
    };
    const Row rows[] = {
        {1, 5, 1, false, false, false, false, 1},   {15, 7, 3, true, true, false, false, 3},
        {16, 9, 1, true, true, false, true, 4},     {17, 4, 3, false, false, true, true, 3},
        {2048, 5, 1, true, true, false, false, 4},  {513, 11, 3, false, true, false, false, 1},
        {512, 13, 1, false, false, true, true, 4},  {33, 3, 3, true, false, false, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "cols " << r.cols << " rows " << r.rows << " batch " << r.batch
                                        << " bias row " << r.bias_row << " in place " << r.in_place
                                        << " strided " << r.strided << " multiply " << r.multiply
                                        << " threads " << r.threads);
        const int64_t stride = r.strided ? 2 * r.cols : r.cols;
        const std::vector<float> a = random_values(size_t(stride * r.rows * r.batch), 21 + r.cols, 3.0f);
        const int64_t b_rows = r.bias_row ? 1 : r.rows, b_batch = r.bias_row ? 1 : r.batch;
        const std::vector<float> b = random_values(size_t(r.cols * b_rows * b_batch), 23 + r.cols, 3.0f);
        OpContext op;
        ggml_context* ctx = op.get();
        ggml_tensor* all = op.tensor({stride, r.rows, r.batch}, a);
        ggml_tensor* x = r.strided ? ggml_view_3d(ctx, all, r.cols, r.rows, r.batch, all->nb[1], all->nb[2], 0)
                                   : all;
        ggml_tensor* y = op.tensor({r.cols, b_rows, b_batch}, b);
        ggml_tensor* out = r.multiply ? (r.in_place ? ggml_mul_inplace(ctx, x, y) : ggml_mul(ctx, x, y))
                                      : (r.in_place ? ggml_add_inplace(ctx, x, y) : ggml_add(ctx, x, y));
        op.compute(out, r.threads);
        for (int64_t n = 0; n < r.batch; ++n)
            for (int64_t i = 0; i < r.rows; ++i) {
                const auto* got = reinterpret_cast<const float*>(static_cast<const char*>(out->data) +
                                                                 n * out->nb[2] + i * out->nb[1]);
                for (int64_t j = 0; j < r.cols; ++j) {
                    const double u = a[size_t((n * r.rows + i) * stride + j)];
                    const double v = b[size_t(((r.bias_row ? 0 : n * r.rows + i)) * r.cols + j)];
                    const double want = r.multiply ? u * v : u + v;
                    ASSERT_LE(std::abs(got[j] - want), 1e-6 * std::max(std::abs(want), 1.0))
                        << "at " << n << "," << i << "," << j;
                }
            }
    }
}

// F32 relu, in place and not, over row lengths around the vector width with NaN and -0 among the
// inputs (both give +0, as the scalar form does), 1, 3 or 4 threads.
TEST(GgmlPatchedOps, ReluMatchesTheScalarDefinition) {
    struct Row {
        int cols, rows, threads;
        bool in_place;
    };
    const Row rows[] = {{1, 3, 1, false}, {15, 9, 3, true}, {16, 4, 4, false}, {17, 5, 1, true},
                        {256, 33, 4, true}, {1031, 3, 3, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "cols " << r.cols << " rows " << r.rows << " threads " << r.threads
                                        << " in place " << r.in_place);
        std::vector<float> x = random_values(size_t(r.cols * r.rows), 31 + r.cols, 2.0f);
        x[0] = std::nanf("");
        if (x.size() > 2) x[2] = -0.0f;
        OpContext op;
        ggml_context* ctx = op.get();
        ggml_tensor* in = op.tensor({r.cols, r.rows}, x);
        ggml_tensor* out = r.in_place ? ggml_relu_inplace(ctx, in) : ggml_relu(ctx, in);
        op.compute(out, r.threads);
        const float* got = static_cast<const float*>(out->data);
        for (size_t i = 0; i < x.size(); ++i) {
            const float want = x[i] > 0.0f ? x[i] : 0.0f;
            ASSERT_EQ(got[i], want) << "at x = " << x[i];
            ASSERT_FALSE(std::signbit(got[i])) << "at x = " << x[i];
        }
    }
}

// Element (i0, i1, i2, i3) of a 4-D tensor read through its strides.
float at(const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3) {
    return *reinterpret_cast<const float*>(static_cast<const char*>(t->data) + i0 * t->nb[0] + i1 * t->nb[1] +
                                           i2 * t->nb[2] + i3 * t->nb[3]);
}

// F32 concatenation along each dimension and zero padding on every side, from contiguous sources and
// from views whose rows are strided (a slice of wider rows, as the encoder's keys are of its
// projections) or whose elements are (a transposed view), against index loops; 1, 3 or 4 threads,
// more threads than rows in one case.
TEST(GgmlPatchedOps, ConcatenationAndPaddingMatchIndexLoops) {
    struct Row {
        int64_t ne[4];
        int dim;      // concatenation along it; -1 pads instead
        int pads[8];  // left and right per dimension
        int source;   // 0 contiguous, 1 rows a slice of wider rows, 2 transposed
        int threads;
    };
    const Row rows[] = {
        {{5, 3, 2, 1}, 0, {}, 0, 1},        {{17, 7, 3, 2}, 1, {}, 1, 3},
        {{512, 9, 4, 1}, 1, {}, 1, 4},      {{6, 4, 5, 3}, 2, {}, 2, 3},
        {{8, 3, 2, 2}, 3, {}, 0, 4},        {{4, 1, 1, 1}, 1, {}, 0, 4},
        {{7, 5, 3, 2}, -1, {0, 0, 2, 1, 2, 1, 0, 0}, 0, 3},
        {{256, 6, 5, 3}, -1, {0, 0, 2, 1, 2, 1, 0, 0}, 1, 4},
        {{9, 4, 3, 2}, -1, {1, 2, 0, 3, 1, 0, 1, 1}, 2, 1},
        {{3, 1, 1, 1}, -1, {2, 2, 1, 1, 0, 0, 0, 0}, 0, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "shape " << r.ne[0] << "x" << r.ne[1] << "x" << r.ne[2] << "x" << r.ne[3]
                                        << " dim " << r.dim << " source " << r.source << " threads " << r.threads);
        OpContext op;
        ggml_context* ctx = op.get();
        // A source of the row's shape, in the form the row asks for.
        auto source = [&](unsigned seed) {
            const int64_t* ne = r.ne;
            const size_t n = size_t(ne[0] * ne[1] * ne[2] * ne[3]);
            if (r.source == 1) {
                ggml_tensor* wide = op.tensor({ne[0] + 3, ne[1], ne[2], ne[3]}, random_values(n / size_t(ne[0]) * size_t(ne[0] + 3), seed, 2.0f));
                return ggml_view_4d(ctx, wide, ne[0], ne[1], ne[2], ne[3], wide->nb[1], wide->nb[2], wide->nb[3],
                                    2 * sizeof(float));
            }
            if (r.source == 2) {
                ggml_tensor* t = op.tensor({ne[1], ne[0], ne[2], ne[3]}, random_values(n, seed, 2.0f));
                return ggml_transpose(ctx, t);
            }
            return op.tensor({ne[0], ne[1], ne[2], ne[3]}, random_values(n, seed, 2.0f));
        };
        ggml_tensor* a = source(41);
        ggml_tensor* b = r.dim >= 0 ? source(43) : nullptr;
        const int* p = r.pads;
        ggml_tensor* out = r.dim >= 0 ? ggml_concat(ctx, a, b, r.dim)
                                      : ggml_pad_ext(ctx, a, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
        op.compute(out, r.threads);
        for (int64_t i3 = 0; i3 < out->ne[3]; ++i3)
            for (int64_t i2 = 0; i2 < out->ne[2]; ++i2)
                for (int64_t i1 = 0; i1 < out->ne[1]; ++i1)
                    for (int64_t i0 = 0; i0 < out->ne[0]; ++i0) {
                        int64_t i[4] = {i0, i1, i2, i3};
                        float want = 0.0f;
                        if (r.dim >= 0) {
                            const bool second = i[r.dim] >= a->ne[r.dim];
                            if (second) i[r.dim] -= a->ne[r.dim];
                            want = at(second ? b : a, i[0], i[1], i[2], i[3]);
                        } else {
                            bool inside = true;
                            for (int d = 0; d < 4; ++d) {
                                i[d] -= p[2 * d];
                                inside = inside && i[d] >= 0 && i[d] < a->ne[d];
                            }
                            if (inside) want = at(a, i[0], i[1], i[2], i[3]);
                        }
                        ASSERT_EQ(at(out, i0, i1, i2, i3), want) << "at " << i0 << "," << i1 << "," << i2 << "," << i3;
                    }
    }
}

}  // namespace

// An F32 product's column is the same to the last bit whether it is computed alone or among other
// columns, at every column count below the BLAS backend's 32 (a decoder step over a cohort's streams
// against one stream's step), and within rounding of a double-precision loop. The table covers weight
// shapes the tiled kernel takes (rows a multiple of 4, depth of 8) and ones it leaves to dot products.
TEST(GgmlPatchedOps, F32ProductColumnsAreTheSameAloneAndInABatch) {
    struct Row {
        int64_t depth, outputs;
        int threads;
    };
    const Row rows[] = {{640, 2560, 4}, {1280, 2560, 3}, {64, 16, 3}, {640, 1025, 4}, {37, 12, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "depth " << r.depth << " outputs " << r.outputs << " threads " << r.threads);
        const std::vector<float> w = random_values(size_t(r.depth * r.outputs), 11 + int(r.depth), 0.1f);
        const int64_t most = 17;
        const std::vector<float> x = random_values(size_t(r.depth * most), 13 + int(r.outputs), 1.0f);
        auto product = [&](int64_t columns, int64_t first) {
            OpContext op;
            ggml_tensor* wt = op.tensor({r.depth, r.outputs}, w);
            const std::vector<float> part(x.begin() + first * r.depth, x.begin() + (first + columns) * r.depth);
            ggml_tensor* out = ggml_mul_mat(op.get(), wt, op.tensor({r.depth, columns}, part));
            op.compute(out, r.threads);
            const float* o = static_cast<const float*>(out->data);
            return std::vector<float>(o, o + columns * r.outputs);
        };
        const std::vector<float> batch = product(most, 0);
        for (int64_t c : {int64_t(0), int64_t(5), most - 1}) {
            const std::vector<float> alone = product(1, c);
            for (int64_t i = 0; i < r.outputs; ++i) {
                ASSERT_EQ(alone[size_t(i)], batch[size_t(c * r.outputs + i)]) << "column " << c << " output " << i;
                double want = 0.0;
                for (int64_t k = 0; k < r.depth; ++k) want += double(w[size_t(i * r.depth + k)]) * double(x[size_t(c * r.depth + k)]);
                ASSERT_NEAR(alone[size_t(i)], want, 1e-4 * std::sqrt(double(r.depth))) << "column " << c << " output " << i;
            }
        }
        for (int64_t columns : {int64_t(2), int64_t(3), int64_t(8), int64_t(16)}) {
            const std::vector<float> some = product(columns, 0);
            for (size_t i = 0; i < some.size(); ++i) ASSERT_EQ(some[i], batch[i]) << columns << " columns, element " << i;
        }
    }
}
