// ctest-label: asr
// The fused cached attention node against plain double-precision loops: streams of one cohort with
// different valid cache lengths (masked positions), chunks below, at and past the query block, and every
// way of sharing the blocks out to threads; and the shapes it leaves to the per-head graph form.
#include <ggml.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "EncoderHarness.h"
#include "asr/encoder/fused_cached_attention.h"

namespace korvel_test {
namespace {

constexpr float kMasked = -1e9f;

// The attention as the streaming layer defines it: query i of the chunk against key j of the A = L + T
// cached and new frames scores ((q_i + u) . k_j + (q_i + v) . p_{T-1-i+j}) / sqrt(dk) + mask_j, softmax
// over the keys, weights times values.
std::vector<double> reference(const std::vector<float>& qkv, const std::vector<float>& keys,
                              const std::vector<float>& values, const std::vector<float>& pos,
                              const std::vector<float>& u, const std::vector<float>& v,
                              const std::vector<float>& mask, int d, int heads, int t, int a, int batch) {
    const int dk = d / heads, p = a + t - 1;
    std::vector<double> out(size_t(d) * t * batch), w(static_cast<size_t>(a));
    for (int b = 0; b < batch; ++b)
        for (int h = 0; h < heads; ++h)
            for (int i = 0; i < t; ++i) {
                const float* q = &qkv[(size_t(b) * t + i) * 3 * d + h * dk];
                double max = -1e300;
                for (int j = 0; j < a; ++j) {
                    const float* k = &keys[(size_t(b) * a + j) * d + h * dk];
                    const float* r = &pos[(size_t(h) * p + (t - 1 - i + j)) * dk];
                    double s = 0;
                    for (int c = 0; c < dk; ++c) s += (double(q[c]) + u[h * dk + c]) * k[c];
                    for (int c = 0; c < dk; ++c) s += (double(q[c]) + v[h * dk + c]) * r[c];
                    w[j] = s / std::sqrt(double(dk)) + mask[size_t(b) * a + j];
                    max = std::max(max, w[j]);
                }
                double sum = 0;
                for (int j = 0; j < a; ++j) sum += w[j] = std::exp(w[j] - max);
                for (int c = 0; c < dk; ++c) {
                    double acc = 0;
                    for (int j = 0; j < a; ++j) acc += w[j] / sum * values[(size_t(b) * a + j) * d + h * dk + c];
                    out[(size_t(b) * t + i) * d + h * dk + c] = acc;
                }
            }
    return out;
}

TEST(FusedCachedAttention, StreamsWithDifferentValidCachesMatchTheReferenceInEveryThreadSplit) {
    struct Case {
        int t, l, batch, heads, dk;
    };
    // A 1.12 s FastConformer-L chunk (T 14, L 70) in cohorts of 1, 3 and 17; chunks shorter than, equal
    // to and longer than the 12-query block; head widths with vector tails.
    const Case cases[] = {{14, 70, 1, 8, 64}, {14, 70, 3, 8, 64}, {14, 70, 17, 2, 64}, {1, 5, 2, 1, 4},
                          {12, 9, 3, 2, 9},   {13, 0, 2, 3, 20},  {25, 30, 8, 2, 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "T " << c.t << " L " << c.l << " batch " << c.batch << " heads "
                                        << c.heads << " dk " << c.dk);
        const int d = c.heads * c.dk, a = c.l + c.t, p = a + c.t - 1;
        const auto qkv_v = random_floats(size_t(3) * d * c.t * c.batch, 7, 1.0f);
        const auto keys_v = random_floats(size_t(d) * a * c.batch, 8, 1.0f);
        const auto values_v = random_floats(size_t(d) * a * c.batch, 9, 1.0f);
        const auto pos_v = random_floats(size_t(c.dk) * p * c.heads, 10, 1.0f);
        const auto u_v = random_floats(size_t(d), 11, 0.5f);
        const auto v_v = random_floats(size_t(d), 12, 0.5f);
        // Stream b has filled all but its first (5 b) mod (L + 1) cache positions.
        std::vector<float> mask_v(size_t(a) * c.batch, 0.0f);
        for (int b = 0; b < c.batch; ++b)
            std::fill_n(mask_v.begin() + long(b) * a, (5 * b) % (c.l + 1), kMasked);
        const std::vector<double> want =
            reference(qkv_v, keys_v, values_v, pos_v, u_v, v_v, mask_v, d, c.heads, c.t, a, c.batch);

        ggml_context* ctx = ggml_init({size_t(64) << 20, nullptr, false});
        auto make = [&](std::vector<int64_t> ne, const std::vector<float>& data) {
            ggml_tensor* x = ggml_new_tensor(ctx, GGML_TYPE_F32, int(ne.size()), ne.data());
            std::memcpy(x->data, data.data(), ggml_nbytes(x));
            return x;
        };
        ggml_tensor* out = korvel::asr::fused_cached_attention(
            ctx, make({3 * d, c.t, c.batch}, qkv_v), make({d, a, c.batch}, keys_v), make({d, a, c.batch}, values_v),
            make({c.dk, p, c.heads}, pos_v), make({c.dk, c.heads}, u_v), make({c.dk, c.heads}, v_v),
            make({a, c.batch}, mask_v), c.heads);
        ASSERT_NE(out, nullptr);
        for (const int threads : {1, 3, 4, 50}) {
            std::fill_n(static_cast<float*>(out->data), ggml_nelements(out), std::nanf(""));
            for (int ith = 0; ith < threads; ++ith) korvel::asr::fused_cached_attention_compute(out, ith, threads);
            double diff = 0;
            for (size_t i = 0; i < want.size(); ++i)
                diff = std::max(diff, std::abs(double(static_cast<const float*>(out->data)[i]) - want[i]));
            EXPECT_LT(diff, 2e-5) << "threads " << threads;
        }
        ggml_free(ctx);
    }
}

TEST(FusedCachedAttention, ShapesItCannotTakeAreLeftToTheGraphForm) {
    ggml_context* ctx = ggml_init({size_t(1) << 20, nullptr, true});
    auto f32 = [&](int64_t a, int64_t b, int64_t c = 1) { return ggml_new_tensor_3d(ctx, GGML_TYPE_F32, a, b, c); };
    // d 8, 2 heads of 4, T 3, L 5 (A 8), two streams.
    ggml_tensor* qkv = f32(24, 3, 2);
    ggml_tensor* keys = f32(8, 8, 2);
    ggml_tensor* pos = f32(4, 10, 2);
    ggml_tensor* u = f32(4, 2);
    ggml_tensor* mask = f32(8, 2);
    auto fused = [&](ggml_tensor* q, ggml_tensor* k, ggml_tensor* p, ggml_tensor* m, int heads) {
        return korvel::asr::fused_cached_attention(ctx, q, k, k, p, u, u, m, heads);
    };
    EXPECT_NE(fused(qkv, keys, pos, mask, 2), nullptr);
    EXPECT_EQ(fused(qkv, keys, pos, mask, 3), nullptr);           // heads do not divide
    EXPECT_EQ(fused(qkv, keys, f32(4, 9, 2), mask, 2), nullptr);  // positions short of A + T - 1
    EXPECT_EQ(fused(qkv, keys, pos, f32(8, 1), 2), nullptr);      // one mask row for two streams
    EXPECT_EQ(fused(qkv, f32(8, 8, 1), pos, mask, 2), nullptr);   // keys of another cohort
    EXPECT_EQ(fused(ggml_new_tensor_3d(ctx, GGML_TYPE_F16, 24, 3, 2), keys, pos, mask, 2), nullptr);
    ggml_free(ctx);
}

}  // namespace
}  // namespace korvel_test
