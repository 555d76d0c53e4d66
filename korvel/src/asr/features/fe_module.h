#pragma once

#include <vector>

#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

// The log-mel pipeline as a graph: framing (im2col), window, DFT as two matrix products, power, mel
// filterbank and logarithm. Its weights are built from the configuration, not read from a file.
class FeModule : public ggml_runtime::Module {
  public:
    FeModule(const MelSpecConfig& config, const std::vector<float>& window,
             const std::vector<float>& mel_basis);

    void define_tensors(ggml_runtime::Session* session) override;
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override { upload_static_weights(session); }
    void upload_static_weights(ggml_runtime::Session* session);
    void update_mel_basis(ggml_runtime::Session* session, const float* data, int rows, int cols);

  private:
    MelSpecConfig config_;
    int bins_;
    std::vector<float> dft_re_, dft_im_, window_, mel_basis_, im2col_kernel_;
};

}  // namespace korvel::asr
