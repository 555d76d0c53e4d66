#include "asr/encoder/fused_rel_attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asr/encoder/attention_blocks.h"

namespace korvel::asr {

namespace {

using attention_blocks::kBlock;

enum Source { kQkv, kPositions, kBiasU, kBiasV, kQkvBias };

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

// The queries i0 .. i0 + rows - 1 of head h, item b: scores against every key plus the shifted position
// scores, softmax, and their weighted sum of the values into dst.
void attend_block(ggml_tensor* dst, const Geometry& g, int64_t b, int64_t h, int64_t i0,
                  attention_blocks::Scratch& s) {
    const ggml_tensor* qkv = dst->src[kQkv];
    const ggml_tensor* p = dst->src[kPositions];
    const float* u = row(dst->src[kBiasU], h);
    const float* v = row(dst->src[kBiasV], h);
    const ggml_tensor* qkv_bias = dst->src[kQkvBias];
    const float* bq = qkv_bias != nullptr ? static_cast<const float*>(qkv_bias->data) + h * g.dk : nullptr;
    const int rows = int(std::min<int64_t>(kBlock, g.t - i0));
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
    // Query i reads positions T - 1 - i + j for keys j: the block's band starts at T - i0 - rows.
    attention_blocks::Block block;
    block.rows = rows;
    block.dk = dk;
    block.keys = int(g.t);
    block.key_rows = row(qkv, 0, b) + g.d + h * g.dk;
    block.ld_keys = ld_qkv;
    block.value_rows = row(qkv, 0, b) + 2 * g.d + h * g.dk;
    block.ld_values = ld_qkv;
    block.positions = row(p, g.t - i0 - rows) + h * g.dk;
    block.ld_positions = row_stride(p);
    block.out = const_cast<float*>(row(dst, i0, b)) + h * g.dk;
    block.ld_out = row_stride(dst);
    attention_blocks::attend(block, s);
    // The weights of a query sum to one: the values' bias passes through as it is.
    if (bq == nullptr) return;
    const float* bv = bq + 2 * g.d;
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < dk; ++k) block.out[r * block.ld_out + k] += bv[k];
}

}  // namespace

ggml_tensor* fused_rel_attention(ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* p, ggml_tensor* bias_u,
                                 ggml_tensor* bias_v, ggml_tensor* qkv_bias, int n_heads) {
    const int64_t d = qkv->ne[0] / 3, t = qkv->ne[1], batch = qkv->ne[2];
    const bool fits =
        n_heads > 0 && qkv->ne[0] == 3 * d && d % n_heads == 0 && qkv->ne[3] == 1 &&
        rows_contiguous_f32(qkv) && rows_contiguous_f32(p) && rows_contiguous_f32(bias_u) &&
        rows_contiguous_f32(bias_v) && p->ne[0] == d && p->ne[1] == 2 * t - 1 && p->ne[2] == 1 &&
        p->ne[3] == 1 && bias_u->ne[0] == d / n_heads && bias_u->ne[1] == n_heads &&
        ggml_are_same_shape(bias_u, bias_v) && t > 0 &&
        (qkv_bias == nullptr || (qkv_bias->type == GGML_TYPE_F32 && ggml_is_contiguous(qkv_bias) &&
                                 ggml_nelements(qkv_bias) == 3 * d));
    if (!fits) return nullptr;
    ggml_tensor* args[5] = {qkv, p, bias_u, bias_v, qkv_bias};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, d, t, batch, 1, args, qkv_bias != nullptr ? 5 : 4, run_node,
                          GGML_N_TASKS_MAX, nullptr);
}

void fused_rel_attention_compute(ggml_tensor* dst, int ith, int nth) {
    const Geometry g = geometry_of(dst);
    attention_blocks::Scratch s(g.dk, g.t);
    attention_blocks::for_thread_blocks(g.batch, g.heads, g.t, ith, nth, [&](int64_t b, int64_t h, int64_t i0) {
        attend_block(dst, g, b, h, i0, s);
    });
}

}  // namespace korvel::asr
