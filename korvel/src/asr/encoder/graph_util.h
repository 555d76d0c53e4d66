// Small helpers shared by the encoder blocks while they build graphs.
#pragma once

#include <ggml.h>

#include <string>
#include <vector>

#include "runtime/ggml/layers.h"
#include "runtime/ggml/session.h"
#include "runtime/ggml/tensor_bag.h"
#include "runtime/ggml/tensor_container.h"

namespace korvel::asr::graph {

// The context in which nodes placed like `t` are built.
inline ggml_context* ctx_of(ggml_runtime::TensorContainer* graph, const ggml_runtime::ggml_bf_tensor& t) {
    return graph->get_ctx_of_buffer_type(t.buft).ctx;
}

inline ggml_runtime::ggml_bf_tensor weight(ggml_runtime::Session* session, const std::string& name) {
    return session->weights->get_tensor_by_name(name);
}

// The file's type of a tensor, or F32 when there is no file or no such tensor.
ggml_type file_type(ggml_runtime::Session* session, const std::string& name);

// Activations are cast to BF16 only for BF16 matrix products on a GPU session.
bool wants_bf16_input(ggml_runtime::Session* session, ggml_tensor* x, const std::string& weight_name);

// A pointwise weight stored as [1, in, out] is used as [in, out].
ggml_tensor* as_matrix(ggml_context* ctx, ggml_tensor* w);

using ggml_runtime::mul_mat_rows;

// In-place bias add, except for BF16 weights on a GPU session with batched input, where the in-place
// form would write into a tensor the BF16 product may still share.
ggml_tensor* add_bias(ggml_context* ctx, ggml_runtime::Session* session, ggml_tensor* y, ggml_tensor* bias,
                      ggml_tensor* weight_tensor, ggml_tensor* projected_input);

// A weight's values as F32, widened from F16 where the tensor holds F16 (set-up time folds and reorders).
std::vector<float> read_f32(ggml_tensor* t);

}  // namespace korvel::asr::graph
