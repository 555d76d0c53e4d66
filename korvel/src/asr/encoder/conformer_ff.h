// Feed-forward module of a conformer layer: linear, SiLU, linear (the layer adds the half-step residual).
#pragma once

#include <memory>
#include <string>

#include "korvel/export.h"
#include "runtime/ggml/layers.h"
#include "runtime/ggml/module.h"

namespace korvel::asr {

class KORVEL_API ConformerFF : public ggml_runtime::Module {
  public:
    ConformerFF(const std::string& name, int d_model, int d_ff, bool use_bias);
    ~ConformerFF() override;

    void define_tensors(ggml_runtime::Session* session) override;
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    std::string name_;
    std::unique_ptr<ggml_runtime::Linear> linear1_;
    std::unique_ptr<ggml_runtime::Linear> linear2_;
};

}  // namespace korvel::asr
