// The speaker-activity network: FastConformer over the cache, FIFO and chunk embeddings, a projection,
// a post-norm transformer and a two-layer head with one sigmoid output per speaker channel.
#pragma once

#include <memory>

#include "asr/diarization/sortformer_config.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/encoder/transformer_encoder.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class SortformerGraph : public ggml_runtime::Module {
  public:
    explicit SortformerGraph(const SortformerModelConfig& config);
    ~SortformerGraph() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Inputs by name: "input.mel" (F, T, 1, B), optional "input.state" (D, S, B), optional
    // "input.attention_mask" (S + M, 1, 1, B) with "input.valid_mask" (1, S + M, B).
    // Outputs: probabilities (N, S + M, B), then the chunk embeddings (D, M, B).
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    SortformerModelConfig config_;
    std::unique_ptr<FastConformerEncoder> encoder_;
    std::unique_ptr<ggml_runtime::Linear> encoder_proj_;
    std::unique_ptr<TransformerEncoderModule> transformer_;
    std::unique_ptr<ggml_runtime::Linear> first_hidden_;
    std::unique_ptr<ggml_runtime::Linear> to_speakers_;
};

}  // namespace korvel::asr
