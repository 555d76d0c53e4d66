#include "asr/encoder/fused_rel_attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asr/encoder/attention_blocks.h"

namespace korvel::asr {

namespace {

using attention_blocks::kBlock;

enum Source { kQkv, kPositions, kBiasU, kBiasV, kQkvBias, kLengths };

bool rows_contiguous_f32(const ggml_tensor* t) {
    return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof(float);
}

const float* row(const ggml_tensor* t, int64_t i1, int64_t i2 = 0) {
    return reinterpret_cast<const float*>(static_cast<const char*>(t->data) + i1 * t->nb[1] + i2 * t->nb[2]);
}

size_t row_stride(const ggml_tensor* t) {
    return t->nb[1] / sizeof(float);
}

void run_node(ggml_tensor* dst, int ith, int nth, void*) {
    fused_rel_attention_compute(dst, ith, nth);
}

struct Geometry {
    int64_t d, dk, heads, t, batch;
};

Geometry geometry_of(const ggml_tensor* dst) {
    const ggml_tensor* u = dst->src[kBiasU];
    return Geometry{dst->ne[0], u->ne[0], u->ne[1], dst->ne[1], dst->ne[2]};
}

// The frames of item b that are its own: all T, or its length in a padded batch.
int64_t item_length(const ggml_tensor* dst, const Geometry& g, int64_t b) {
    const ggml_tensor* lengths = dst->src[kLengths];
    if (lengths == nullptr) return g.t;
    const int32_t n =
        *reinterpret_cast<const int32_t*>(static_cast<const char*>(lengths->data) + b * lengths->nb[0]);
    return std::clamp<int64_t>(n, 0, g.t);
}

// The queries i0 .. i0 + rows - 1 of head h, item b of length n: scores against its n keys plus the
// shifted position scores, softmax, and their weighted sum of the values into dst. Queries at n or past
// it (padding) are zeros.
void attend_block(ggml_tensor* dst, const Geometry& g, int64_t b, int64_t h, int64_t i0, int64_t n,
                  attention_blocks::Scratch& s) {
    const ggml_tensor* qkv = dst->src[kQkv];
    const ggml_tensor* p = dst->src[kPositions];
    const float* u = row(dst->src[kBiasU], h);
    const float* v = row(dst->src[kBiasV], h);
    const ggml_tensor* qkv_bias = dst->src[kQkvBias];
    const float* bq = qkv_bias != nullptr ? static_cast<const float*>(qkv_bias->data) + h * g.dk : nullptr;
    float* out = const_cast<float*>(row(dst, i0, b)) + h * g.dk;
    const size_t ld_out = row_stride(dst);
    // The block's queries past the item's end: all of them, or those after its last frame.
    auto clear_from = [&](int64_t r) {
        for (; r < std::min<int64_t>(kBlock, g.t - i0); ++r) std::fill(out + r * ld_out, out + r * ld_out + g.dk, 0.0f);
    };
    if (i0 >= n) return clear_from(0);
    const int rows = int(std::min<int64_t>(kBlock, n - i0));
    const int dk = int(g.dk);
    const float scale = 1.0f / std::sqrt(float(g.dk));

    // Queries with their projection's bias and each position bias, scaled: the softmax's scale applies
    // to both scores. The keys' bias adds the same q . b_k to every score of a query, which the softmax
    // does not see, so it is left out.
    for (int r = 0; r < rows; ++r) {
        const float* q = row(qkv, i0 + r, b) + h * g.dk;
        for (int k = 0; k < dk; ++k) {
            const float qb = bq != nullptr ? q[k] + bq[k] : q[k];
            s.qu[size_t(r) * dk + k] = (qb + u[k]) * scale;
            s.qv[size_t(r) * dk + k] = (qb + v[k]) * scale;
        }
    }
    const size_t ld_qkv = row_stride(qkv);
    // Query i reads positions T - 1 - i + j for keys j < n: the block's band starts at T - i0 - rows.
    attention_blocks::Block block;
    block.rows = rows;
    block.dk = dk;
    block.keys = int(n);
    block.key_rows = row(qkv, 0, b) + g.d + h * g.dk;
    block.ld_keys = ld_qkv;
    block.value_rows = row(qkv, 0, b) + 2 * g.d + h * g.dk;
    block.ld_values = ld_qkv;
    block.positions = row(p, g.t - i0 - rows) + h * g.dk;
    block.ld_positions = row_stride(p);
    block.out = out;
    block.ld_out = ld_out;
    attention_blocks::attend(block, s);
    // The weights of a query sum to one: the values' bias passes through as it is.
    if (bq != nullptr) {
        const float* bv = bq + 2 * g.d;
        for (int r = 0; r < rows; ++r)
            for (int k = 0; k < dk; ++k) out[r * ld_out + k] += bv[k];
    }
    clear_from(rows);
}

}  // namespace

ggml_tensor* fused_rel_attention(ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* p, ggml_tensor* bias_u,
                                 ggml_tensor* bias_v, ggml_tensor* qkv_bias, int n_heads, ggml_tensor* lengths) {
    const int64_t d = qkv->ne[0] / 3, t = qkv->ne[1], batch = qkv->ne[2];
    const bool fits =
        n_heads > 0 && qkv->ne[0] == 3 * d && d % n_heads == 0 && qkv->ne[3] == 1 &&
        rows_contiguous_f32(qkv) && rows_contiguous_f32(p) && rows_contiguous_f32(bias_u) &&
        rows_contiguous_f32(bias_v) && p->ne[0] == d && p->ne[1] == 2 * t - 1 && p->ne[2] == 1 &&
        p->ne[3] == 1 && bias_u->ne[0] == d / n_heads && bias_u->ne[1] == n_heads &&
        ggml_are_same_shape(bias_u, bias_v) && t > 0 &&
        (qkv_bias == nullptr || (qkv_bias->type == GGML_TYPE_F32 && ggml_is_contiguous(qkv_bias) &&
                                 ggml_nelements(qkv_bias) == 3 * d)) &&
        (lengths == nullptr || (lengths->type == GGML_TYPE_I32 && lengths->ne[0] == batch));
    if (!fits) return nullptr;
    // Absent optional sources stay null in their places.
    ggml_tensor* args[6] = {qkv, p, bias_u, bias_v, qkv_bias, lengths};
    const int n_args = lengths != nullptr ? 6 : qkv_bias != nullptr ? 5 : 4;
    return ggml_custom_4d(ctx, GGML_TYPE_F32, d, t, batch, 1, args, n_args, run_node, GGML_N_TASKS_MAX,
                          nullptr);
}

void fused_rel_attention_compute(ggml_tensor* dst, int ith, int nth) {
    const Geometry g = geometry_of(dst);
    attention_blocks::Scratch s(g.dk, g.t);
    attention_blocks::for_thread_blocks(g.batch, g.heads, g.t, ith, nth, [&](int64_t b, int64_t h, int64_t i0) {
        attend_block(dst, g, b, h, i0, item_length(dst, g, b), s);
    });
}

}  // namespace korvel::asr
