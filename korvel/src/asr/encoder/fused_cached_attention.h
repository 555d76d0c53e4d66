// Relative-position self-attention of a streaming chunk against its cached history, every head and
// every stream of a cohort as one CPU graph node: the content and position scores, the relative shift,
// each stream's additive mask over its cache positions, the softmax and the weighted sum of values,
// block of queries by block of queries. It computes what the per-head graph form computes (products per
// head, the padded-reshape shift of the position scores, the masked softmax) without its copies and
// intermediates, and only the position scores the shift reads.
#pragma once

#include <ggml.h>

namespace korvel::asr {

// Context [d_model, T, B] (before the output projection) of T queries per stream from qkv
// [3 d_model, T, B] (the projection with its bias; the queries are its first d_model rows), against the
// A = L + T keys and values [d_model, A, B] (cached frames first), with the precomputed position
// projection pos [d_model / H, A + T - 1, H] (relative positions from the farthest back), the position
// biases u and v [d_model / H, H] and the additive mask [A, B] (one row per stream). All F32 with
// contiguous rows; null when the shapes do not fit, so the caller builds the general form.
ggml_tensor* fused_cached_attention(ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* keys, ggml_tensor* values,
                                    ggml_tensor* pos, ggml_tensor* bias_u, ggml_tensor* bias_v, ggml_tensor* mask,
                                    int n_heads);

// The node's work for thread ith of nth (exposed so tests can run any split on one thread).
void fused_cached_attention_compute(ggml_tensor* dst, int ith, int nth);

}  // namespace korvel::asr
