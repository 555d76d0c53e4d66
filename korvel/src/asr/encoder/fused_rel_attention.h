// Relative-position self-attention of every head as one CPU graph node: content and position scores,
// the relative shift, the softmax and the weighted sum of values, block of queries by block of queries.
// It computes what the per-head graph form computes (ggml products, a shifted view of the position
// scores, ggml's softmax) without its intermediates, and only the position scores the shift reads.
#pragma once

#include <ggml.h>

namespace korvel::asr {

// Context [d_model, T, B] (before the output projection) from the fused projection qkv [3 d_model, T, B]
// before its bias qkv_bias [3 d_model] (may be null), the projected positions p [d_model, 2T - 1]
// (relative positions T - 1 down to 1 - T) and the position biases u and v [d_model / H, H]. All F32
// with contiguous rows; null when the shapes do not fit, so the caller builds the general form.
// With lengths (I32 [B], may be null) the items are padded to T: item b attends over its first
// lengths[b] frames only, exactly as it would alone, and its queries past them give zeros.
ggml_tensor* fused_rel_attention(ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* p, ggml_tensor* bias_u,
                                 ggml_tensor* bias_v, ggml_tensor* qkv_bias, int n_heads,
                                 ggml_tensor* lengths = nullptr);

// The node's work for thread ith of nth over the tensors of a fused_rel_attention node: every thread
// takes its own blocks of queries (exposed so tests can run any split on one thread).
void fused_rel_attention_compute(ggml_tensor* dst, int ith, int nth);

}  // namespace korvel::asr
