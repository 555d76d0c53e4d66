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
    // Returns {output, context before linear_out}.
    TensorBag build_graph_masked(Session* session, TensorBag inputs, TensorContainer* graph,
                                 ggml_tensor* mask);

  private:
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
