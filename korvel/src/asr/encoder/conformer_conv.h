// Convolution module of a conformer layer: pointwise, GLU, depthwise, norm, SiLU, pointwise.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API ConformerConv : public ggml_runtime::Module {
  public:
    ConformerConv(const std::string& name, int d_model, int kernel, bool use_bias, ConvNorm norm,
                  ConvContext context);
    ~ConformerConv() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag tensor 0: [d_model, T, B]; optional tensor 1: the frame counts I32 [B] of a batch padded to T,
    // past which the gated input is zero, as past the end of each item alone. Returns [d_model, T, B].
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // Streaming form: cache_in [d_model, K-1, B] holds the gated inputs of the previous chunk.
    ggml_runtime::TensorBag build_graph_cached(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                               ggml_runtime::TensorContainer* graph, ggml_tensor* cache_in,
                                               ggml_tensor** cache_out);
    // Everything after the GLU; gated is [d_model, T, B], features first and contiguous.
    ggml_runtime::TensorBag build_post_glu(ggml_runtime::Session* session,
                                           ggml_runtime::TensorContainer* graph,
                                           ggml_runtime::ggml_bf_tensor gated, ggml_tensor* cache_in,
                                           ggml_tensor** cache_out);

    bool is_causal() const { return context_ == ConvContext::Causal; }
    ConvNorm norm_kind() const { return norm_kind_; }

  private:
    // [d_model, W, B] gated input, padded by `pad` frames on both sides -> [d_model, W + 2 pad - K + 1, B]
    // with the depthwise bias.
    ggml_tensor* depthwise(ggml_runtime::Session* session, ggml_context* ctx, ggml_tensor* x, int pad);
    std::string channels_last_name() const;
    // The depthwise kernel [K, d_model] (taps fastest) into the channels-last tensor the product reads.
    void write_channels_last(ggml_runtime::Session* session, const std::vector<float>& kernel) const;
    // The batch norm's scale into the depthwise kernel, its shift and the depthwise bias into one bias.
    void fold_batch_norm(ggml_runtime::Session* session);
    ggml_runtime::ggml_bf_tensor gated_input(ggml_runtime::Session* session,
                                             ggml_runtime::TensorContainer* graph,
                                             ggml_runtime::ggml_bf_tensor x, bool allow_cast);

    std::string name_;
    int d_model_;
    int kernel_;
    bool use_bias_;
    ConvNorm norm_kind_;
    ConvContext context_;
    std::unique_ptr<ggml_runtime::Conv1D> pointwise1_;
    std::unique_ptr<ggml_runtime::Conv1D> depthwise_;
    std::unique_ptr<ggml_runtime::Module> norm_;
    std::unique_ptr<ggml_runtime::Conv1D> pointwise2_;
};

}  // namespace korvel::asr
