// The BERT-style token classifier of the punctuation model: embeddings, post-norm encoder layers with a
// tanh-GELU feed-forward network, and two label heads whose arg-max is taken in the graph.
#pragma once

#include <memory>
#include <vector>

#include "asr/pnc/pnc_config.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr::pnc {

class PncBertModule : public ggml_runtime::Module {
  public:
    struct Layer {
        std::unique_ptr<ggml_runtime::Linear> attn_q, attn_k, attn_v, attn_out, ffn_up, ffn_down;
        std::unique_ptr<ggml_runtime::LayerNorm> attn_norm, ffn_norm;
    };

    explicit PncBertModule(const PncConfig& config);
    ~PncBertModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Inputs by name: "pnc.in.ids", "pnc.in.pos", "pnc.in.typ" (I32; L, B) and optionally "pnc.in.mask"
    // (F32; L, 1, 1, B). Outputs: B punctuation label rows (I32, L), then B capitalisation label rows.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // Embeddings and encoder layers: the token vectors [D, L, B] the heads read.
    ggml_tensor* build_hidden(ggml_runtime::Session* session, ggml_runtime::TensorContainer* graph);

    // One sub-layer's graph on x; its first result.
    ggml_tensor* sub(ggml_runtime::Module* layer, ggml_runtime::Session* session,
                     ggml_runtime::TensorContainer* graph, ggml_tensor* x);

  private:
    std::vector<ggml_runtime::Module*> modules_in_order() const;

    PncConfig config_;
    std::unique_ptr<ggml_runtime::LayerNorm> embd_norm_;
    std::vector<Layer> layers_;
    std::unique_ptr<ggml_runtime::Linear> punct_head_, capit_head_;
    ggml_backend_buffer_type_t buft_ = nullptr;
};

}  // namespace korvel::asr::pnc
