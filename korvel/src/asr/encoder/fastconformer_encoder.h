// The FastConformer encoder: subsampling, relative positions and conformer layers, as a full-context
// graph over whole utterances or as a streaming graph over chunks of many streams with cached context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/encoder/conformer_layer.h"
#include "asr/encoder/encoder_config.h"
#include "asr/encoder/rel_positional_encoding.h"
#include "asr/encoder/subsampling.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

class KORVEL_API FastConformerEncoder : public ggml_runtime::Module {
  public:
    FastConformerEncoder(const std::string& name, const EncoderConfig& cfg);
    ~FastConformerEncoder() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Disabled: bag {mel [feat_in, frames, 1, B]} -> {encoder output [d_model, T', B]}.
    // Enabled: bag {mel chunk, attention mask [L + T, B], slot ids I32 [B, 2]} -> {output [d_model, T, B],
    // cache write-back nodes...}; the caller keeps the write-back nodes in the graph.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // Full context over items padded to the longest with zero frames: bag {mel [feat_in, frames, 1, B],
    // SubSampling::padded_frame_counts as I32 [B, stages + 1]} -> {output [d_model, T', B]}, where each
    // item's first encoder frames are what it gives alone. Throws std::invalid_argument for a counts
    // tensor of another shape and std::logic_error with limited context or on a GPU.
    ggml_runtime::TensorBag build_padded(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                         ggml_runtime::TensorContainer* graph);
    ggml_runtime::TensorBag build_pre_encode(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                             ggml_runtime::TensorContainer* graph);
    // Bag {embeddings [d_model, T, B], optional additive mask [T, T, 1, B], optional frame mask}.
    ggml_runtime::TensorBag build_graph_from_embeddings(ggml_runtime::Session* session,
                                                        ggml_runtime::TensorBag inputs,
                                                        ggml_runtime::TensorContainer* graph);
    // The streaming layer stack on subsampled chunk embeddings [d_model, T', B] (xscaling and the dropped
    // leading frames applied here), with the chunk's attention mask and slot ids as in build_graph.
    ggml_runtime::TensorBag build_streaming_from_embeddings(ggml_runtime::Session* session,
                                                            ggml_runtime::ggml_bf_tensor embeddings,
                                                            ggml_runtime::ggml_bf_tensor mask,
                                                            ggml_runtime::ggml_bf_tensor slots,
                                                            ggml_runtime::TensorContainer* graph);
    // Copy nodes that fill the positional projections of the streaming state.
    ggml_runtime::TensorBag build_precompute_graph(ggml_runtime::Session* session,
                                                   ggml_runtime::TensorContainer* graph);

    std::string kv_cache_name(int i) const { return name_ + ".cache.kv." + std::to_string(i); }
    std::string conv_cache_name(int i) const { return name_ + ".cache.conv." + std::to_string(i); }
    std::string attn_mask_name() const { return name_ + ".cache.attn_mask"; }
    std::string k_cache_out_name(int i) const { return name_ + ".cache.k_out." + std::to_string(i); }
    std::string v_cache_out_name(int i) const { return name_ + ".cache.v_out." + std::to_string(i); }
    std::string conv_cache_out_name(int i) const { return name_ + ".cache.conv_out." + std::to_string(i); }
    std::string pos_proj_name(int i) const { return name_ + ".cache.pos_proj." + std::to_string(i); }

    const EncoderConfig& config() const { return cfg_; }

  private:
    ggml_runtime::TensorBag build_streaming(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                            ggml_runtime::TensorContainer* graph);
    ggml_tensor* build_context_mask(ggml_context* ctx, int64_t t) const;

    std::string name_;
    EncoderConfig cfg_;
    std::unique_ptr<SubSampling> pre_encode_;
    std::unique_ptr<ggml_runtime::RelPositionalEncoding> pos_enc_;
    std::unique_ptr<ggml_runtime::SequenceModule> layer_sequence_;
    // Streaming layers (owned), or the full-context layers (owned by layer_sequence_).
    std::vector<std::unique_ptr<ConformerLayer>> streaming_layers_;
    std::vector<ConformerLayer*> full_layers_;
};

// Guards the quantised layouts of encoder weights; installed on every encoder session before setup.
KORVEL_API ggml_runtime::Session::WeightLoadHook planar_q8_weight_load_hook();

}  // namespace korvel::asr
