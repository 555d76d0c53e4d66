// The pieces of a transducer model that encode whole utterances into joint-projected frames, and the
// per-stream decoder state that holds one predictor-state slot.
#pragma once

#include <functional>
#include <vector>

#include "asr/model/rnnt_model.h"
#include "korvel/micro_batcher.h"

namespace korvel::asr {

// Encoder output -> joint-projected frames, with the language prompt fused in first when the bag holds
// {encoder frames, prompt}. Also the tail of the cache-aware encoder's graph.
class RnntModel::RnntEncoderTail : public ggml_runtime::Module {
  public:
    RnntEncoderTail(RnntJointModule* joint, PromptFusionModule* prompt_fusion)
        : joint_(joint), prompt_fusion_(prompt_fusion) {}
    void define_tensors(ggml_runtime::Session* session) override;
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    RnntJointModule* joint_;
    PromptFusionModule* prompt_fusion_;
};

// The full-context encoder followed by the tail.
class RnntModel::OfflineEncoderRoot : public ggml_runtime::Module {
  public:
    OfflineEncoderRoot(FastConformerEncoder* encoder, ggml_runtime::Module* tail) : encoder_(encoder), tail_(tail) {}
    void define_tensors(ggml_runtime::Session* session) override;
    ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                        ggml_runtime::TensorContainer* graph) override;
    void set_data(ggml_runtime::Session* session) override;

  private:
    FastConformerEncoder* encoder_;
    ggml_runtime::Module* tail_;
};

// Batches offline requests of equal frame count from concurrent callers into one session run.
class RnntModel::OfflineEncoderBatcher {
  public:
    struct Request {
        std::vector<float> features;  // feat_in x frames, frame-major
        int32_t prompt = -1;
    };
    struct Result {
        std::vector<float> frames;  // joint_dim x encoded length, frame-major
        int32_t length = 0;
    };

    OfflineEncoderBatcher(RnntModel* model, const BatchingConfig& config);
    Result run(const float* features, int frames, int prompt);
    std::vector<Result> execute(int frames, std::vector<Request> requests);
    BatchMetrics metrics() const { return batcher_.metrics(); }

    // Encoded length of T mel frames for the model's subsampling.
    static int encoded_length(int frames, int subsampling_factor, bool causal);

  private:
    RnntModel* model_;
    MicroBatcher<int, Request, Result, std::equal_to<int>> batcher_;
};

// One stream's hold on a predictor-state slot; destroying it gives the slot back needing a reset.
class RnntModel::RnntDecoderState : public RnntStreamState {
  public:
    RnntDecoderState(RnntModel* model, int slot, bool needs_reset)
        : model_(model), slot_(slot), needs_reset_(needs_reset) {}
    ~RnntDecoderState() override;
    RnntDecoderState(const RnntDecoderState&) = delete;
    RnntDecoderState& operator=(const RnntDecoderState&) = delete;

    RnntModel* model() const { return model_; }
    int slot() const { return slot_; }
    bool needs_reset() const { return needs_reset_; }
    void clear_needs_reset() { needs_reset_ = false; }

  private:
    RnntModel* model_;
    int slot_;
    bool needs_reset_;
};

}  // namespace korvel::asr
