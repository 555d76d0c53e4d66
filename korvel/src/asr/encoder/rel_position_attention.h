// Full-context multi-head self-attention with relative positional scores.
#pragma once

#include <memory>
#include <string>

#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace ggml_runtime {

class KORVEL_API RelPositionMultiHeadAttention : public Module {
  public:
    RelPositionMultiHeadAttention(const std::string& name, int n_heads, int d_model, bool use_bias);
    ~RelPositionMultiHeadAttention() override;

    void define_tensors(Session* session) override;
    TensorBag build_graph(Session* session, TensorBag inputs, TensorContainer* graph) override;
    void set_data(Session* session) override;

    // Bag {x [d_model, T, B], pos [d_model, 2T - 1]}; mask (may be null) broadcastable to [T, T, H, B].
    // lengths (I32 [B], may be null): a batch padded to T, where item b attends over its first lengths[b]
    // frames only, as alone; only the CPU's fused node takes it, so it throws std::logic_error with a
    // mask or on a GPU. Returns {output, context before linear_out}.
    TensorBag build_graph_masked(Session* session, TensorBag inputs, TensorContainer* graph,
                                 ggml_tensor* mask, ggml_tensor* lengths = nullptr);

  private:
    // [dk, H, T, B] view of the query (0), key (1) or value (2) columns of the fused projection.
    ggml_tensor* head_view(ggml_context* ctx, ggml_tensor* qkv, int part) const;
    ggml_tensor* keys(ggml_context* ctx, ggml_tensor* qkv) const;
    ggml_tensor* values_transposed(ggml_context* ctx, ggml_tensor* qkv) const;
    ggml_tensor* pos_bias(Session* session, ggml_context* ctx, const char* which) const;
    // Context [d, T, B] before linear_out from the fused projection and the projected positions
    // [d, 2T - 1], with an optional mask.
    ggml_tensor* attention_context(Session* session, ggml_context* ctx, ggml_tensor* qkv, ggml_tensor* p,
                                   ggml_tensor* mask) const;

    void load_fused_projection(Session* session);
    void load_fused_bias(Session* session);

    std::string name_;
    int n_heads_;
    int d_model_;
    int d_k_;
    bool use_bias_;
    std::unique_ptr<Linear> linear_out_;
    std::unique_ptr<Linear> linear_pos_;
};

}  // namespace ggml_runtime
