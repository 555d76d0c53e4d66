// The CTC output head: encoder frames to class probabilities, with a device-side greedy reduction.
#pragma once

#include <memory>
#include <string>

#include "asr/decoding/ctc_config.h"
#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API CtcHeadModule : public ggml_runtime::Module {
  public:
    CtcHeadModule(const std::string& prefix, const CtcConfig& cfg);
    ~CtcHeadModule() override;

    void define_tensors(ggml_runtime::Session* session) override;
    // Log-probabilities [C + 1, frames, batch] of encoder output [width, frames, batch].
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    ggml_runtime::TensorBag build_probs(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph);
    // {argmax ids I32 [frames, batch], probability of the argmax F32 [frames, batch]}.
    ggml_runtime::TensorBag build_greedy_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                               ggml_runtime::TensorContainer* graph);

  private:
    std::string prefix_;
    CtcConfig cfg_;
    std::string eye_name_;
    std::unique_ptr<ggml_runtime::Conv1D> conv_;
};

}  // namespace korvel::asr
