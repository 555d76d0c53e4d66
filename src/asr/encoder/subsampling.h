// Convolutional subsampling front of the FastConformer encoder: log-mel frames to encoder frames.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API SubSampling : public ggml_runtime::Module {
  public:
    SubSampling(const std::string& name, const EncoderConfig& cfg);
    ~SubSampling() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Bag tensor 0: mel [feat_in, T, 1, B]; returns the embeddings [d_model, T', B].
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    // Frequency bins left after the stack, for the given context kind.
    static int output_freq_bins(const EncoderConfig& cfg);
    // Encoder frames produced from mel frames.
    static int64_t output_frames(const EncoderConfig& cfg, int64_t mel_frames);
    static int stride2_stages(int subsampling_factor);

  private:
    std::string name_;
    EncoderConfig cfg_;
    std::unique_ptr<ggml_runtime::SequenceModule> conv_;
    // The stack's modules in order (owned by conv_); the causal form walks them one by one.
    std::vector<ggml_runtime::Module*> stages_;
    std::vector<bool> pads_before_;
    std::unique_ptr<ggml_runtime::Linear> out_;
};

}  // namespace korvel::asr
