// The transducer-specific networks of an RNN-T or TDT model: the prediction network (embedding and LSTM
// stack), the joint network and the language-prompt fusion. They keep no per-stream state: recurrent
// states come in and go out as graph tensors.
//
// No real transducer weights exist in this repository, so the gate order (i, f, g, o), blank as the last
// class and the duration logits after the token logits follow the model-file description only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/rnnt_engine.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API RnntPredictorModule : public ggml_runtime::Module {
  public:
    RnntPredictorModule(const std::string& prefix, const RnntConfig& cfg);
    ~RnntPredictorModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag {ids I32 [B], h0, c0, h1, c1, ...} -> {output [H, B], h0', c0', h1', c1', ...}.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    std::string prefix_;
    RnntConfig cfg_;
    std::string embed_name_;
    std::vector<std::unique_ptr<ggml_runtime::Linear>> ih_;
    std::vector<std::unique_ptr<ggml_runtime::Linear>> hh_;
};

class KORVEL_API RnntJointModule : public ggml_runtime::Module {
  public:
    RnntJointModule(const std::string& prefix, const RnntConfig& cfg);
    ~RnntJointModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag {encoder frames [enc_dim, N], predictor output [pred_hidden, 1]} -> {logits}.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    void define_encoder_tensors(ggml_runtime::Session* session);
    void set_encoder_data(ggml_runtime::Session* session);
    void define_decoder_tensors(ggml_runtime::Session* session);
    void set_decoder_data(ggml_runtime::Session* session);

    ggml_runtime::ggml_bf_tensor build_encoder_projection(ggml_runtime::Session* session,
                                                          ggml_runtime::ggml_bf_tensor enc,
                                                          ggml_runtime::TensorContainer* graph);
    ggml_runtime::ggml_bf_tensor build_predictor_projection(ggml_runtime::Session* session,
                                                            ggml_runtime::ggml_bf_tensor pred,
                                                            ggml_runtime::TensorContainer* graph);
    // With B predictor rows (ne2 of pred_proj when > 1, else ne1), the N encoder frames are B groups of
    // N / B consecutive frames, group b paired with row b. Argmax gives {ids [N]} (RNN-T) or
    // {token ids [N], duration indices [N]} (TDT); without argmax {logits}.
    ggml_runtime::TensorBag build_joint_tail(ggml_runtime::Session* session, ggml_runtime::ggml_bf_tensor enc_proj,
                                             ggml_runtime::ggml_bf_tensor pred_proj,
                                             ggml_runtime::TensorContainer* graph, bool argmax,
                                             const ggml_runtime::ggml_bf_tensor* logit_bias);

  private:
    std::string prefix_;
    RnntConfig cfg_;
    ggml_runtime::Linear enc_;
    ggml_runtime::Linear pred_;
    ggml_runtime::Linear out_;
};

class KORVEL_API PromptFusionModule : public ggml_runtime::Module {
  public:
    PromptFusionModule(int model_dim, int num_prompts);
    ~PromptFusionModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag {x [model_dim, ...], prompt [num_prompts, ...]} -> {[model_dim, ...]}.
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    int model_dim() const { return model_dim_; }
    int num_prompts() const { return num_prompts_; }

  private:
    int model_dim_;
    int num_prompts_;
    ggml_runtime::Linear kernel0_;
    ggml_runtime::Linear kernel2_;
};

}  // namespace korvel::asr
