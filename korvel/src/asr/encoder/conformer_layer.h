// One conformer layer: half-step feed-forward, relative-position attention, convolution, feed-forward, norm.
#pragma once

#include <memory>
#include <string>

#include "asr/encoder/conformer_conv.h"
#include "asr/encoder/conformer_ff.h"
#include "asr/encoder/encoder_config.h"
#include "asr/encoder/layer_cache_io.h"
#include "asr/encoder/rel_position_attention.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API ConformerLayer : public ggml_runtime::Module {
  public:
    ConformerLayer(const std::string& name, const EncoderConfig& cfg);
    ~ConformerLayer() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Full context. Bag: x [d_model, T, B], pos [d_model, 2T - 1], optional additive attention mask,
    // optional multiplicative frame mask of the convolution input. Returns the output then inputs 1..3.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // With a cache record the layer streams: the bag holds only x and the result only the output.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph, LayerCacheIO* cache);
    // Full context over a batch padded to its longest item: x [d_model, T, B], pos [d_model, 2T - 1] and
    // the items' frame counts I32 [B]. Each item's frames come out as they would alone; those past its
    // count are not meaningful.
    ggml_runtime::ggml_bf_tensor build_padded(ggml_runtime::Session* session, ggml_runtime::TensorContainer* graph,
                                              ggml_runtime::ggml_bf_tensor x, ggml_runtime::ggml_bf_tensor pos,
                                              ggml_tensor* lengths);
    ggml_runtime::TensorBag build_mha_cached(ggml_runtime::Session* session,
                                             ggml_runtime::TensorContainer* graph,
                                             ggml_runtime::ggml_bf_tensor x, LayerCacheIO* cache);

  private:
    ggml_runtime::TensorBag build_layer(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph, LayerCacheIO* cache,
                                        ggml_tensor* lengths);
    // The cached attention as per-head graph nodes: context [d, T, B] from the projection qkv [3d, T, B],
    // keys and values [d, A, B], the mask (may be null) and the positions [dk, A + T - 1, H].
    ggml_tensor* cached_attention_graph(ggml_runtime::Session* session, ggml_context* ctx, ggml_tensor* qkv,
                                        ggml_tensor* keys, ggml_tensor* values, ggml_tensor* attn_mask,
                                        ggml_tensor* pos) const;
    ggml_runtime::ggml_bf_tensor apply(ggml_runtime::Module* m, ggml_runtime::Session* session,
                                       ggml_runtime::TensorContainer* graph, ggml_runtime::ggml_bf_tensor x);
    // The layer norm before a product; only its normalisation once its scale and shift are folded.
    ggml_runtime::ggml_bf_tensor pre_norm(ggml_runtime::LayerNorm* norm, ggml_runtime::Session* session,
                                          ggml_runtime::TensorContainer* graph, ggml_runtime::ggml_bf_tensor x);
    // Half-step feed-forward residual: x + ff(x) / 2.
    ggml_tensor* half_step(ggml_context* ctx, ggml_tensor* x, ggml_tensor* ff) const;
    // With F32 matrices and biases (always so without a GPU): the scale and shift of the norms before
    // the feed-forwards and the attention go into the first product's weight and bias, and the
    // feed-forwards' half into their second product. Same values within F32 rounding, fewer passes.
    bool can_fold(ggml_runtime::Session* session) const;
    void fold_norm_into(ggml_runtime::Session* session, const std::string& norm, const std::string& linear);
    void halve(ggml_runtime::Session* session, const std::string& linear);

    std::string name_;
    EncoderConfig cfg_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm_ff1_;
    std::unique_ptr<ConformerFF> ff1_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm_att_;
    std::unique_ptr<ggml_runtime::RelPositionMultiHeadAttention> attn_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm_conv_;
    std::unique_ptr<ConformerConv> conv_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm_ff2_;
    std::unique_ptr<ConformerFF> ff2_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm_out_;
    bool folded_ = false;
};

}  // namespace korvel::asr
