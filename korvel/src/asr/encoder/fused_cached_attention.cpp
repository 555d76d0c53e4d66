#include "asr/encoder/fused_cached_attention.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "asr/encoder/attention_kernels.h"

namespace korvel::asr {

namespace {

// Queries per block: a multiple of the kernels' row blocks (3 and 6); a 1.12 s chunk of 14 frames is two.
constexpr int kBlock = 12;

enum Source { kQkv, kKeys, kValues, kPositions, kBiasU, kBiasV, kMask };

bool rows_contiguous_f32(const ggml_tensor* t) { return t->type == GGML_TYPE_F32 && t->nb[0] == sizeof(float); }

const float* row(const ggml_tensor* t, int64_t i1, int64_t i2 = 0) {
    return reinterpret_cast<const float*>(static_cast<const char*>(t->data) + i1 * t->nb[1] + i2 * t->nb[2]);
}

size_t row_stride(const ggml_tensor* t) { return t->nb[1] / sizeof(float); }

void run_node(ggml_tensor* dst, int ith, int nth, void*) { fused_cached_attention_compute(dst, ith, nth); }

struct Geometry {
    int64_t d, dk, heads, t, keys, batch, blocks;
};

Geometry geometry_of(const ggml_tensor* dst) {
    const ggml_tensor* u = dst->src[kBiasU];
    Geometry g{dst->ne[0], u->ne[0], u->ne[1], dst->ne[1], dst->src[kKeys]->ne[1], dst->ne[2], 0};
    g.blocks = (g.t + kBlock - 1) / kBlock;
    return g;
}

struct BlockScratch {
    std::vector<float> qu, qv, scores, band;
};

// Queries i0 .. i0 + rows - 1 of head h, stream b.
void attend_block(ggml_tensor* dst, const Geometry& g, int64_t b, int64_t h, int64_t i0, BlockScratch& s) {
    const ggml_tensor* qkv = dst->src[kQkv];
    const ggml_tensor* keys = dst->src[kKeys];
    const ggml_tensor* values = dst->src[kValues];
    const ggml_tensor* pos = dst->src[kPositions];
    const float* u = row(dst->src[kBiasU], h);
    const float* v = row(dst->src[kBiasV], h);
    const float* mask = row(dst->src[kMask], b);
    const int rows = int(std::min<int64_t>(kBlock, g.t - i0));
    const int a = int(g.keys), dk = int(g.dk);
    const float scale = 1.0f / std::sqrt(float(g.dk));

    // The scale goes on the query side, to both scores; the mask is added unscaled, as the graph form
    // adds it after the scale.
    for (int r = 0; r < rows; ++r) {
        const float* q = row(qkv, i0 + r, b) + h * g.dk;
        for (int k = 0; k < dk; ++k) {
            s.qu[size_t(r) * dk + k] = (q[k] + u[k]) * scale;
            s.qv[size_t(r) * dk + k] = (q[k] + v[k]) * scale;
        }
    }
    kernels::dot_rows(s.qu.data(), dk, rows, row(keys, 0, b) + h * g.dk, row_stride(keys), a, dk, s.scores.data(),
                      a);
    for (int r = 0; r < rows; ++r) {
        float* sr = s.scores.data() + size_t(r) * a;
        for (int j = 0; j < a; ++j) sr[j] += mask[j];
    }

    // Query i reads positions T - 1 - i + j for keys j: the block needs A + rows - 1 of them from
    // T - i0 - rows on, and its row r starts rows - 1 - r into that band.
    const int64_t first = g.t - i0 - rows;
    const int width = a + rows - 1;
    kernels::dot_rows(s.qv.data(), dk, rows, row(pos, first, h), row_stride(pos), width, dk, s.band.data(), width);
    for (int r = 0; r < rows; ++r) {
        kernels::softmax_row(s.scores.data() + size_t(r) * a, s.band.data() + size_t(r) * width + (rows - 1 - r),
                             a);
    }

    float* out = const_cast<float*>(row(dst, i0, b)) + h * g.dk;
    kernels::weighted_rows(s.scores.data(), a, rows, row(values, 0, b) + h * g.dk, row_stride(values), a, dk, out,
                           row_stride(dst));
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
    // Blocks in order (stream, head, queries), a contiguous share per thread.
    const int64_t units = g.batch * g.heads * g.blocks;
    const int64_t begin = units * ith / nth, end = units * (ith + 1) / nth;
    if (begin >= end) return;
    BlockScratch s;
    s.qu.resize(size_t(kBlock) * g.dk);
    s.qv.resize(size_t(kBlock) * g.dk);
    s.scores.resize(size_t(kBlock) * g.keys);
    s.band.resize(size_t(kBlock) * (g.keys + kBlock - 1));
    for (int64_t unit = begin; unit < end; ++unit) {
        const int64_t block = unit % g.blocks, h = unit / g.blocks % g.heads, b = unit / (g.blocks * g.heads);
        attend_block(dst, g, b, h, block * kBlock, s);
    }
}

}  // namespace korvel::asr
