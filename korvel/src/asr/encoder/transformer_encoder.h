// A stack of post-norm transformer blocks: self-attention without positional terms and a ReLU
// feed-forward network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

struct TransformerConfig {
    int32_t n_layers = 0;
    int32_t hidden_size = 0;
    int32_t inner_size = 0;
    // hidden_size must be a multiple of n_heads.
    int32_t n_heads = 0;
};

class KORVEL_API TransformerBlock : public ggml_runtime::Module {
  public:
    TransformerBlock(const std::string& name, const TransformerConfig& cfg);
    ~TransformerBlock() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag: x [hidden, T, B], optional additive mask broadcastable to [T, T, H, B]. Returns the output then
    // the input tensors 1, 2, ... so one mask serves every block.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    std::vector<ggml_runtime::Module*> children() const;

    TransformerConfig cfg_;
    std::unique_ptr<ggml_runtime::Linear> query_, key_, value_, out_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm1_;
    std::unique_ptr<ggml_runtime::Linear> dense_in_, dense_out_;
    std::unique_ptr<ggml_runtime::LayerNorm> norm2_;
};

class KORVEL_API TransformerEncoderModule : public ggml_runtime::Module {
  public:
    TransformerEncoderModule(const std::string& name, const TransformerConfig& cfg);
    ~TransformerEncoderModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    TransformerConfig cfg_;
    std::vector<std::unique_ptr<TransformerBlock>> blocks_;
};

}  // namespace korvel::asr
