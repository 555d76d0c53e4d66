#pragma once

#include <ggml-backend.h>
#include <ggml.h>

#include <cstddef>
#include <vector>

#include "korvel/export.h"

namespace ggml_runtime {

// A ggml tensor with the backend buffer type it is placed on.
struct ggml_bf_tensor {
    ggml_tensor* tensor = nullptr;
    ggml_backend_buffer_type_t buft = nullptr;
};

// A ggml context with the buffer type whose tensors it describes.
struct ggml_bf_context {
    ggml_context* ctx = nullptr;
    ggml_backend_buffer_type_t buft = nullptr;
};

// Ordered tensors flowing into and out of Module::build_graph; passed by value.
class KORVEL_API TensorBag {
  public:
    TensorBag() = default;
    void add_tensor(ggml_bf_tensor tensor) { tensors.push_back(tensor); }
    // Aborts through GGML_ASSERT("index < tensors.size()") beyond the end: a fault of the caller.
    ggml_bf_tensor get_tensor(size_t index) const;
    size_t tensor_count() const { return tensors.size(); }
    void set_first_tensor(ggml_bf_tensor tensor);

    std::vector<ggml_bf_tensor> tensors;
};

}  // namespace ggml_runtime
