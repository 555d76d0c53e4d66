#include "asr/encoder/fused_cached_attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asr/encoder/attention_blocks.h"

namespace korvel::asr {

namespace {

using attention_blocks::kBlock;

enum Source { kQkv, kKeys, kValues, kPositions, kBiasU, kBiasV, kMask };

bool rows_contiguous_f32(const ggml_tensor* t) { return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof(float); }

const float* row(const ggml_tensor* t, int64_t i1, int64_t i2 = 0) {
    return reinterpret_cast<const float*>(static_cast<const char*>(t->data) + i1 * t->nb[1] + i2 * t->nb[2]);
}

size_t row_stride(const ggml_tensor* t) { return t->nb[1] / sizeof(float); }

void run_node(ggml_tensor* dst, int ith, int nth, void*) { fused_cached_attention_compute(dst, ith, nth); }

struct Geometry {
    int64_t d, dk, heads, t, keys, batch;
};

Geometry geometry_of(const ggml_tensor* dst) {
    const ggml_tensor* u = dst->src[kBiasU];
    return Geometry{dst->ne[0], u->ne[0], u->ne[1], dst->ne[1], dst->src[kKeys]->ne[1], dst->ne[2]};
}

// Queries i0 .. i0 + rows - 1 of head h, stream b.
void attend_block(ggml_tensor* dst, const Geometry& g, int64_t b, int64_t h, int64_t i0,
                  attention_blocks::Scratch& s) {
    const ggml_tensor* qkv = dst->src[kQkv];
    const ggml_tensor* keys = dst->src[kKeys];
    const ggml_tensor* values = dst->src[kValues];
    const float* u = row(dst->src[kBiasU], h);
    const float* v = row(dst->src[kBiasV], h);
    const int rows = int(std::min<int64_t>(kBlock, g.t - i0));
    const int dk = int(g.dk);
    const float scale = 1.0f / std::sqrt(float(g.dk));

    // The scale goes on the query side, to both scores.
    for (int r = 0; r < rows; ++r) {
        const float* q = row(qkv, i0 + r, b) + h * g.dk;
        for (int k = 0; k < dk; ++k) {
            s.qu[size_t(r) * dk + k] = (q[k] + u[k]) * scale;
            s.qv[size_t(r) * dk + k] = (q[k] + v[k]) * scale;
        }
    }
    // Query i reads positions T - 1 - i + j for keys j: the block's band starts at T - i0 - rows.
    attention_blocks::Block block;
    block.rows = rows;
    block.dk = dk;
    block.keys = int(g.keys);
    block.key_rows = row(keys, 0, b) + h * g.dk;
    block.ld_keys = row_stride(keys);
    block.value_rows = row(values, 0, b) + h * g.dk;
    block.ld_values = row_stride(values);
    block.positions = row(dst->src[kPositions], g.t - i0 - rows, h);
    block.ld_positions = row_stride(dst->src[kPositions]);
    block.mask = row(dst->src[kMask], b);
    block.out = const_cast<float*>(row(dst, i0, b)) + h * g.dk;
    block.ld_out = row_stride(dst);
    attention_blocks::attend(block, s);
}

}  // namespace

ggml_tensor* fused_cached_attention(ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* keys, ggml_tensor* values,
                                    ggml_tensor* pos, ggml_tensor* bias_u, ggml_tensor* bias_v, ggml_tensor* mask,
                                    int n_heads) {
    const int64_t d = qkv->ne[0] / 3, t = qkv->ne[1], batch = qkv->ne[2], a = keys->ne[1];
    const bool fits =
        n_heads > 0 && qkv->ne[0] == 3 * d && d % n_heads == 0 && qkv->ne[3] == 1 && t > 0 && a >= t &&
        rows_contiguous_f32(qkv) && rows_contiguous_f32(keys) && rows_contiguous_f32(values) &&
        rows_contiguous_f32(pos) && rows_contiguous_f32(bias_u) && rows_contiguous_f32(bias_v) &&
        rows_contiguous_f32(mask) && ggml_are_same_shape(keys, values) && keys->ne[0] == d &&
        keys->ne[2] == batch && keys->ne[3] == 1 && pos->ne[0] == d / n_heads && pos->ne[1] == a + t - 1 &&
        pos->ne[2] == n_heads && pos->ne[3] == 1 && bias_u->ne[0] == d / n_heads && bias_u->ne[1] == n_heads &&
        ggml_are_same_shape(bias_u, bias_v) && mask->ne[0] == a && mask->ne[1] == batch && mask->ne[2] == 1 &&
        mask->ne[3] == 1;
    if (!fits) return nullptr;
    ggml_tensor* args[7] = {qkv, keys, values, pos, bias_u, bias_v, mask};
    return ggml_custom_4d(ctx, GGML_TYPE_F32, d, t, batch, 1, args, 7, run_node, GGML_N_TASKS_MAX, nullptr);
}

void fused_cached_attention_compute(ggml_tensor* dst, int ith, int nth) {
    const Geometry g = geometry_of(dst);
    attention_blocks::Scratch s(g.dk, g.keys);
    attention_blocks::for_thread_blocks(g.batch, g.heads, g.t, ith, nth, [&](int64_t b, int64_t h, int64_t i0) {
        attend_block(dst, g, b, h, i0, s);
    });
}

}  // namespace korvel::asr
