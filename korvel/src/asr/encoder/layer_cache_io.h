// Per-layer inputs and outputs of the streaming conformer graph.
#pragma once

#include <ggml.h>

#include <cstdint>

namespace korvel::asr {

// The caller fills the inputs, the layer fills the outputs; absent tensors are null.
struct LayerCacheIO {
    ggml_tensor* k_cache = nullptr;     // [d_model, L, B]
    ggml_tensor* v_cache = nullptr;     // [d_model, L, B]
    ggml_tensor* conv_cache = nullptr;  // [d_model, K-1, B]
    // Additive mask over the A = L + T key positions (cache frames first): [A, B] or [A, 1, 1, B].
    ggml_tensor* attn_mask = nullptr;
    ggml_tensor* pos_proj = nullptr;  // [d_k, L + 2T - 1, n_heads]
    int32_t cache_len = 0;
    int32_t right_ctx = 0;                  // carried, not read by the layer
    ggml_tensor* k_cache_out = nullptr;     // [d_model, cache_len, B]
    ggml_tensor* v_cache_out = nullptr;     // [d_model, cache_len, B]
    ggml_tensor* conv_cache_out = nullptr;  // [d_model, K-1, B]
};

}  // namespace korvel::asr
