#pragma once

#include <ggml-backend.h>
#include <ggml.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/tensor_bag.h"

namespace ggml_runtime {

// Named tensors with the ggml contexts that describe them and the backend buffers that store them.
// Contexts are metadata only (no-alloc); tensor data lives in backend buffers.
class KORVEL_API TensorContainer {
  public:
    struct ArenaSizes {
        size_t temp_ctx_size = size_t{64} << 20;
        size_t ctx_size = size_t{64} << 20;
        std::map<ggml_backend_buffer_type_t, size_t> ctx_size_by_buft;
        // Allocate memory for named tensors only (cached graphs); the scheduler places the rest.
        bool named_only = false;
    };

    // Bytes used so far, per context.
    struct Measure {
        size_t temp_ctx_bytes = 0;
        std::map<ggml_backend_buffer_type_t, size_t> bytes_by_buft;
    };

    TensorContainer(BuftList buft_list, ArenaSizes sizes);
    ~TensorContainer();
    TensorContainer(const TensorContainer&) = delete;
    TensorContainer& operator=(const TensorContainer&) = delete;

    // Declare a named tensor on the preferred buffer type; dimensions innermost first.
    // A name declared twice throws "duplicate tensor name declared: <name>".
    ggml_bf_tensor create_tensor_1d(std::string name, ggml_type type, int64_t ne0);
    ggml_bf_tensor create_tensor_2d(std::string name, ggml_type type, int64_t ne0, int64_t ne1);
    ggml_bf_tensor create_tensor_3d(std::string name, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2);
    ggml_bf_tensor create_tensor_4d(std::string name, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2,
                                    int64_t ne3);
    ggml_bf_tensor m_create_tensor(ggml_tensor* shape_tensor, std::string name);

    // Registers an existing (graph) tensor under a name; "duplicate tensor name cached: <name>".
    void cache_tensor(std::string name, ggml_bf_tensor tensor);
    ggml_bf_tensor get_tensor_by_name(const std::string& name) const;  // "tensor <name> not found"
    bool has_tensor_by_name(const std::string& name) const;

    ggml_bf_context get_ctx_of_buffer_type(ggml_backend_buffer_type_t buft);
    ggml_context* get_temp_ctx();
    void free_temp_ctx();

    void allocate_tensors_on_backend_buffers();
    Measure measure() const;
    size_t total_backend_buffer_bytes() const;
    void dump_largest_tensors(size_t k) const;

    const std::map<std::string, ggml_bf_tensor>& named_tensors() const { return tensors_by_name_; }
    const std::vector<ggml_backend_buffer_t>& backend_buffers() const { return buffers_; }

  private:
    ggml_backend_buffer_type_t choose_buffer_type() const;
    void allocate_whole_contexts();
    void allocate_named_only();

    ArenaSizes sizes_;
    ggml_context* temp_ctx_ = nullptr;
    BuftList buft_list_;
    std::vector<ggml_context*> contexts_;
    std::map<ggml_backend_buffer_type_t, ggml_bf_context> ctx_by_buft_;
    std::vector<ggml_backend_buffer_t> buffers_;
    std::map<std::string, ggml_bf_tensor> tensors_by_name_;
};

}  // namespace ggml_runtime
