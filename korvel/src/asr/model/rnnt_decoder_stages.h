// The root of a transducer model's decoder session: predictor, joint and the two-bank arena of
// predictor states of every stream slot. A step reads bank b of its slots and writes bank 1 - b.
#pragma once

#include <string>

#include "asr/model/rnnt_model.h"

namespace korvel::asr {

class RnntModel::RnntDecoderStages : public ggml_runtime::Module {
  public:
    RnntDecoderStages(RnntPredictorModule* predictor, RnntJointModule* joint, const RnntConfig& cfg, int slots)
        : predictor_(predictor), joint_(joint), cfg_(cfg), slots_(slots < 1 ? 1 : slots) {}

    void define_tensors(ggml_runtime::Session* session) override;
    // Dispatches on the first input's name: "rnnt.predict.<b>", "rnnt.predict_joint.<b>",
    // "rnnt.predict_joint_rnnt.<b>", "rnnt.joint.enc", "rnnt.lockstep.tokens" or "rnnt.lockstep.enc".
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

    static std::string h_name(int bank, int layer) {
        return "rnnt.state.h" + std::to_string(bank) + "." + std::to_string(layer);
    }
    static std::string c_name(int bank, int layer) {
        return "rnnt.state.c" + std::to_string(bank) + "." + std::to_string(layer);
    }
    static constexpr const char* kPredProjection = "rnnt.state.pred_projection";

  private:
    ggml_runtime::TensorBag build_predictor_stage(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                                  ggml_runtime::TensorContainer* graph, int bank, bool joint);
    // One step of streams decoded together. With a predictor: {tokens [P], slots [P], bank-0 and bank-1
    // selectors F32 [1, P], bank-0 and bank-1 write rows [P], ...}; then {encoder rows [J, R], their
    // slots [R], bias table [V, K], bias row per row [R]}. Each predictor row reads its own bank (the
    // selectors are 1 and 0) and writes the other (the write rows of the bank it read name scratch
    // rows); the joint reads the projections after the predictor's writes.
    ggml_runtime::TensorBag build_lockstep_stage(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                                 ggml_runtime::TensorContainer* graph, bool predict);
    ggml_runtime::TensorBag build_joint_stage(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                              ggml_runtime::TensorContainer* graph);

    RnntPredictorModule* predictor_;
    RnntJointModule* joint_;
    RnntConfig cfg_;
    int slots_;
};

}  // namespace korvel::asr
