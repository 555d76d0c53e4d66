// ctest-label: asr
// The fused relative-position attention node and its kernels against plain double-precision loops:
// odd head widths (vector tails), lengths around the query block, several items, and every way of
// sharing the blocks out to threads; items of a padded batch against themselves alone.
#include <ggml.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EncoderHarness.h"
#include "asr/encoder/attention_kernels.h"
#include "asr/encoder/fused_rel_attention.h"

namespace korvel_test {
namespace {

namespace kernels = korvel::asr::kernels;

double max_abs_diff(const float* a, const std::vector<double>& b) {
    double m = 0;
    for (size_t i = 0; i < b.size(); ++i) m = std::max(m, std::abs(double(a[i]) - b[i]));
    return m;
}

// sum_k x(r, k) * y(j, k) at [r * ld + j] for r < rows, j < cols; -7 in the padding of each row.
template <typename X, typename Y>
std::vector<double> products(int rows, int cols, int depth, size_t ld, X x, Y y) {
    std::vector<double> out(size_t(rows) * ld, -7.0);
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < cols; ++j) {
            double sum = 0;
            for (int k = 0; k < depth; ++k) sum += double(x(r, k)) * y(j, k);
            out[r * ld + j] = sum;
        }
    return out;
}

// Both forms of each kernel (the vector form where the CPU has it), strided rows with padding that must
// stay untouched.
TEST(AttentionKernels, ProductsMatchDoubleLoopsOverOddShapes) {
    struct Shape {
        int rows, cols, depth;
    };
    const Shape shapes[] = {{1, 1, 1},   {2, 3, 7},   {3, 4, 8},     {4, 5, 9},  {5, 17, 44},
                            {6, 16, 64}, {7, 13, 63}, {12, 125, 64}, {13, 30, 4}};
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << "rows " << s.rows << " cols " << s.cols << " depth " << s.depth);
        const size_t lda = s.depth + 3, ldb = s.depth + 5, ldc = s.cols + 2;
        const auto a = random_floats(s.rows * lda, 1, 1.0f);
        const auto b = random_floats(s.cols * ldb, 2, 1.0f);
        const auto want = products(
            s.rows, s.cols, s.depth, ldc, [&](int r, int k) { return a[r * lda + k]; },
            [&](int j, int k) { return b[j * ldb + k]; });
        for (const bool simd : {false, true}) {
            std::vector<float> c(want.size(), -7.0f);
            (simd ? kernels::dot_rows : kernels::scalar::dot_rows)(a.data(), lda, s.rows, b.data(), ldb,
                                                                   s.cols, s.depth, c.data(), ldc);
            EXPECT_LT(max_abs_diff(c.data(), want), 1e-5) << "simd " << simd;
        }

        // The weighted sum: rows of weights over `depth` inner steps, `cols` wide.
        const size_t ldp = s.depth + 1, ldv = s.cols + 4, ldo = s.cols + 3;
        const auto p = random_floats(s.rows * ldp, 3, 1.0f);
        const auto v = random_floats(s.depth * ldv, 4, 1.0f);
        const auto want_o = products(
            s.rows, s.cols, s.depth, ldo, [&](int r, int t) { return p[r * ldp + t]; },
            [&](int j, int t) { return v[t * ldv + j]; });
        for (const bool simd : {false, true}) {
            std::vector<float> o(want_o.size(), -7.0f);
            (simd ? kernels::weighted_rows : kernels::scalar::weighted_rows)(
                p.data(), ldp, s.rows, v.data(), ldv, s.depth, s.cols, o.data(), ldo);
            EXPECT_LT(max_abs_diff(o.data(), want_o), 1e-5) << "simd " << simd;
        }
    }
}

TEST(AttentionKernels, SoftmaxRowsSumToOneAndFlushOnlyWhatUnderflows) {
    struct Row {
        int n;
        float spread;  // scores drawn from [-spread, spread]
    };
    const Row rows[] = {{1, 1}, {7, 1}, {8, 1}, {9, 3}, {125, 5}, {750, 10}, {33, 200}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "n " << r.n << " spread " << r.spread);
        const auto x = random_floats(r.n, 5, r.spread);
        const auto add = random_floats(r.n, 6, r.spread);
        std::vector<double> want(r.n);
        double max = -1e300, sum = 0;
        for (int j = 0; j < r.n; ++j) max = std::max(max, double(x[j]) + add[j]);
        for (int j = 0; j < r.n; ++j) sum += want[j] = std::exp(double(x[j]) + add[j] - max);
        for (double& w : want) w /= sum;
        for (const bool simd : {false, true}) {
            std::vector<float> got = x;
            (simd ? kernels::softmax_row : kernels::scalar::softmax_row)(got.data(), add.data(), r.n);
            double total = 0;
            for (int j = 0; j < r.n; ++j) {
                EXPECT_GE(got[j], 0.0f);
                EXPECT_NEAR(got[j], want[j], 1e-6 + 1e-5 * want[j]) << "j " << j << " simd " << simd;
                total += got[j];
            }
            EXPECT_NEAR(total, 1.0, 1e-5);
        }
    }
}

// The attention as the model defines it, on the projection plus its bias: scores of query i and key j
// are ((q_i + u) . k_j + (q_i + v) . p_{T-1-i+j}) / sqrt(dk), softmax over keys, weights times values.
std::vector<double> reference_attention(std::vector<float> qkv, const std::vector<float>& bias,
                                        const std::vector<float>& pos, const std::vector<float>& u,
                                        const std::vector<float>& v, int d, int heads, int t, int batch) {
    if (!bias.empty())
        for (size_t i = 0; i < qkv.size(); ++i) qkv[i] += bias[i % (3 * size_t(d))];
    const int dk = d / heads;
    std::vector<double> out(size_t(d) * t * batch);
    std::vector<double> w(t);
    for (int b = 0; b < batch; ++b)
        for (int h = 0; h < heads; ++h)
            for (int i = 0; i < t; ++i) {
                const float* q = &qkv[(size_t(b) * t + i) * 3 * d + h * dk];
                double max = -1e300;
                for (int j = 0; j < t; ++j) {
                    const float* k = &qkv[(size_t(b) * t + j) * 3 * d + d + h * dk];
                    const float* p = &pos[size_t(t - 1 - i + j) * d + h * dk];
                    double s = 0;
                    for (int c = 0; c < dk; ++c) s += (double(q[c]) + u[h * dk + c]) * k[c];
                    for (int c = 0; c < dk; ++c) s += (double(q[c]) + v[h * dk + c]) * p[c];
                    w[j] = s / std::sqrt(double(dk));
                    max = std::max(max, w[j]);
                }
                double sum = 0;
                for (int j = 0; j < t; ++j) sum += w[j] = std::exp(w[j] - max);
                for (int c = 0; c < dk; ++c) {
                    double acc = 0;
                    for (int j = 0; j < t; ++j)
                        acc += w[j] / sum * qkv[(size_t(b) * t + j) * 3 * d + 2 * d + h * dk + c];
                    out[(size_t(b) * t + i) * d + h * dk + c] = acc;
                }
            }
    return out;
}

TEST(FusedRelAttention, EveryThreadSplitMatchesTheReference) {
    struct Case {
        int t, batch, heads, dk;
        bool bias;
    };
    // Lengths below, at and around the 12-query block; head widths with and without vector tails.
    const Case cases[] = {{1, 1, 1, 4, true},   {2, 3, 2, 4, false},   {11, 1, 4, 44, true},
                          {12, 2, 2, 9, true},  {13, 1, 8, 64, false}, {37, 3, 3, 20, true},
                          {125, 1, 2, 64, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t << " batch " << c.batch << " heads " << c.heads
                                        << " dk " << c.dk << " bias " << c.bias);
        const int d = c.heads * c.dk;
        const auto qkv_v = random_floats(size_t(3) * d * c.t * c.batch, 7, 1.0f);
        const auto pos_v = random_floats(size_t(d) * (2 * c.t - 1), 8, 1.0f);
        const auto u_v = random_floats(size_t(d), 9, 0.5f);
        const auto v_v = random_floats(size_t(d), 10, 0.5f);
        const auto bias_v = c.bias ? random_floats(size_t(3) * d, 11, 1.0f) : std::vector<float>();
        const std::vector<double> want =
            reference_attention(qkv_v, bias_v, pos_v, u_v, v_v, d, c.heads, c.t, c.batch);

        ggml_context* ctx = ggml_init({size_t(64) << 20, nullptr, false});
        auto make = [&](std::vector<int64_t> ne, const std::vector<float>& data) {
            ggml_tensor* x = ggml_new_tensor(ctx, GGML_TYPE_F32, int(ne.size()), ne.data());
            std::memcpy(x->data, data.data(), ggml_nbytes(x));
            return x;
        };
        ggml_tensor* qkv = make({3 * d, c.t, c.batch}, qkv_v);
        ggml_tensor* pos = make({d, 2 * c.t - 1}, pos_v);
        ggml_tensor* u = make({c.dk, c.heads}, u_v);
        ggml_tensor* v = make({c.dk, c.heads}, v_v);
        ggml_tensor* bias = c.bias ? make({3 * d}, bias_v) : nullptr;
        ggml_tensor* out = korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, bias, c.heads);
        ASSERT_NE(out, nullptr);
        for (const int threads : {1, 3, 4, 50}) {
            std::fill_n(static_cast<float*>(out->data), ggml_nelements(out), std::nanf(""));
            for (int ith = 0; ith < threads; ++ith)
                korvel::asr::fused_rel_attention_compute(out, ith, threads);
            EXPECT_LT(max_abs_diff(static_cast<const float*>(out->data), want), 2e-5)
                << "threads " << threads;
        }
        ggml_free(ctx);
    }
}

// A batch padded to its longest item: each item's rows are those of the item run alone (its own
// frames, the middle of the position table), to the bit, whatever the split; the padded rows are zeros.
TEST(FusedRelAttention, PaddedItemsGiveWhatTheyGiveAlone) {
    struct Case {
        int t;
        std::vector<int32_t> lengths;
        bool bias;
    };
    // Items ending inside a query block, on its edge, one frame long, and at the padded length.
    const Case cases[] = {{13, {13, 12, 1}, true}, {30, {25, 30, 24, 29}, false}, {45, {44, 45, 37}, true}};
    const int heads = 2, dk = 20, d = heads * dk;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t);
        const int batch = int(c.lengths.size());
        const auto qkv_v = random_floats(size_t(3) * d * c.t * batch, 12, 1.0f);
        const auto pos_v = random_floats(size_t(d) * (2 * c.t - 1), 13, 1.0f);
        const auto u_v = random_floats(size_t(d), 14, 0.5f);
        const auto v_v = random_floats(size_t(d), 15, 0.5f);
        const auto bias_v = c.bias ? random_floats(size_t(3) * d, 16, 1.0f) : std::vector<float>();
        ggml_context* ctx = ggml_init({size_t(64) << 20, nullptr, false});
        auto make = [&](ggml_type type, std::vector<int64_t> ne, const void* data) {
            ggml_tensor* x = ggml_new_tensor(ctx, type, int(ne.size()), ne.data());
            std::memcpy(x->data, data, ggml_nbytes(x));
            return x;
        };
        ggml_tensor* u = make(GGML_TYPE_F32, {dk, heads}, u_v.data());
        ggml_tensor* v = make(GGML_TYPE_F32, {dk, heads}, v_v.data());
        ggml_tensor* bias = c.bias ? make(GGML_TYPE_F32, {3 * d}, bias_v.data()) : nullptr;
        ggml_tensor* out = korvel::asr::fused_rel_attention(
            ctx, make(GGML_TYPE_F32, {3 * d, c.t, batch}, qkv_v.data()),
            make(GGML_TYPE_F32, {d, 2 * c.t - 1}, pos_v.data()), u, v, bias, heads,
            make(GGML_TYPE_I32, {batch}, c.lengths.data()));
        ASSERT_NE(out, nullptr);
        for (int b = 0; b < batch; ++b) {
            const int n = c.lengths[size_t(b)];
            ggml_tensor* alone = korvel::asr::fused_rel_attention(
                ctx, make(GGML_TYPE_F32, {3 * d, n, 1}, qkv_v.data() + size_t(b) * c.t * 3 * d),
                make(GGML_TYPE_F32, {d, 2 * n - 1}, pos_v.data() + size_t(c.t - n) * d), u, v, bias, heads);
            korvel::asr::fused_rel_attention_compute(alone, 0, 1);
            for (const int threads : {1, 4, 50}) {
                std::fill_n(static_cast<float*>(out->data), ggml_nelements(out), std::nanf(""));
                for (int ith = 0; ith < threads; ++ith) korvel::asr::fused_rel_attention_compute(out, ith, threads);
                const float* got = static_cast<const float*>(out->data) + size_t(b) * c.t * d;
                const float* want = static_cast<const float*>(alone->data);
                for (int i = 0; i < c.t * d; ++i) {
                    ASSERT_EQ(got[i], i < n * d ? want[i] : 0.0f)
                        << "item " << b << " frame " << i / d << " threads " << threads;
                }
            }
        }
        ggml_free(ctx);
    }
}

TEST(FusedRelAttention, ShapesItCannotTakeAreLeftToTheGeneralForm) {
    ggml_context* ctx = ggml_init({size_t(1) << 20, nullptr, true});
    ggml_tensor* qkv = ggml_new_tensor_3d(ctx, GGML_TYPE_F32, 24, 5, 1);
    ggml_tensor* pos = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 8, 9);
    ggml_tensor* u = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 4, 2);
    ggml_tensor* v = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 4, 2);
    EXPECT_NE(korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, nullptr, 2), nullptr);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, nullptr, 3),
              nullptr);  // heads do not divide
    ggml_tensor* short_pos = ggml_new_tensor_2d(ctx, GGML_TYPE_F32, 8, 8);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, qkv, short_pos, u, v, nullptr, 2), nullptr);
    ggml_tensor* half = ggml_new_tensor_3d(ctx, GGML_TYPE_F16, 24, 5, 1);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, half, pos, u, v, nullptr, 2), nullptr);
    ggml_tensor* short_bias = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, 16);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, short_bias, 2), nullptr);
    ggml_tensor* strided = ggml_view_3d(ctx, ggml_new_tensor_3d(ctx, GGML_TYPE_F32, 48, 5, 1), 24, 5, 1,
                                        48 * sizeof(float), 240 * sizeof(float), 0);
    EXPECT_NE(korvel::asr::fused_rel_attention(ctx, strided, pos, u, v, nullptr, 2),
              nullptr);  // rows need not be packed
    ggml_tensor* two_lengths = ggml_new_tensor_1d(ctx, GGML_TYPE_I32, 2);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, nullptr, 2, two_lengths),
              nullptr);  // one length per item
    ggml_tensor* float_lengths = ggml_new_tensor_1d(ctx, GGML_TYPE_F32, 1);
    EXPECT_EQ(korvel::asr::fused_rel_attention(ctx, qkv, pos, u, v, nullptr, 2, float_lengths), nullptr);
    ggml_free(ctx);
}

}  // namespace
}  // namespace korvel_test
