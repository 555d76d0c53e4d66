// The recognition model with a CTC head: a full-context encoder and the head in one session, with
// same-shape requests of concurrent callers batched into one graph run.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/ctc_config.h"
#include "asr/decoding/ctc_head_module.h"
#include "asr/encoder/fastconformer_encoder.h"
#include "asr/model/asr_model.h"
#include "korvel/micro_batcher.h"

namespace korvel::asr {

class KORVEL_API CtcModel : public AsrModel {
  public:
    class CTCEncoderClassifier : public ggml_runtime::Module {
      public:
        CTCEncoderClassifier(FastConformerEncoder* encoder, CtcHeadModule* head)
            : encoder_(encoder), head_(head) {}
        void define_tensors(ggml_runtime::Session* session) override;
        // "input.features.greedy" gives {ids, probabilities}; any other input gives {log-probabilities}.
        ggml_runtime::TensorBag build_graph(ggml_runtime::Session* session, ggml_runtime::TensorBag inputs,
                                            ggml_runtime::TensorContainer* graph) override;
        void set_data(ggml_runtime::Session* session) override;

      private:
        FastConformerEncoder* encoder_;
        CtcHeadModule* head_;
    };

    class CtcBatcher {
      public:
        struct Key {
            int frames = 0;
            bool greedy = false;
        };
        // Requests of one output kind share a batch when their frame counts are equal, or near enough
        // to pad the shorter ones to the longest (where the encoder can pad): a live stream's windows
        // differ by a few frames from one chunk to the next, and streams that started at different times
        // would otherwise split every batch in two.
        struct Joinable {
            bool padding = false;
            bool operator()(const Key& a, const Key& b) const;
        };
        struct Request {
            std::vector<float> mel;  // frames x feat_in, frame-major
            int frames = 0;
        };
        struct Result {
            std::vector<float> logprobs;  // frames_out x classes
            std::vector<int> ids;
            std::vector<float> probs;
            int frames_out = 0;
            int classes = 0;
        };

        CtcBatcher(CtcModel* model, const BatchingConfig& config);
        // A caller that expects to be alone (a batch target of 1) runs at once on its own thread only
        // while the model is idle; with a batch running or queued it joins the next batch instead.
        Result run(bool greedy, const float* mel, int n_frames);
        std::vector<Result> execute(const Key& key, std::vector<Request> requests);
        BatchMetrics metrics() const { return batcher_.metrics(); }
        size_t queued() const { return batcher_.queued(); }

      private:
        CtcModel* model_;
        std::atomic<int> running_{0};  // batches executing now, on the worker or inline
        MicroBatcher<Key, Request, Result, Joinable> batcher_;
    };

    CtcModel(ggml_runtime::BackendManager& backend, AsrModel::Common&& common,
             const BatchingConfig& batching);
    ~CtcModel() override;

    int head_kind() const override { return 0; }
    std::vector<DiagSession> diagnostic_sessions() const override;

    void infer_ctc(const float* samples, size_t n, std::vector<float>& logprobs, int& frames, int& classes);
    void infer_ctc_from_mel(const float* mel, int n_frames, std::vector<float>& logprobs, int& frames,
                            int& classes);
    void infer_ctc_greedy(const float* samples, size_t n, std::vector<int>& ids, std::vector<float>& probs,
                          int& frames);
    void infer_ctc_greedy_from_mel(const float* mel, int n_frames, std::vector<int>& ids,
                                   std::vector<float>& probs, int& frames);

    const CtcConfig& ctc_config() const { return ctc_; }
    BatchMetrics batch_metrics() const { return batcher_->metrics(); }
    // Requests waiting for a batch (not those in a running one); for tests.
    size_t queued_requests() const { return batcher_->queued(); }
    BatchMetrics offline_frontend_batch_metrics() const { return offline_fe_->batch_metrics(); }
    bool offline_frontend_uses_gpu() const { return offline_fe_->gpu_session() != nullptr; }
    ggml_runtime::Session& session() const { return *session_; }

  private:
    CtcConfig ctc_;
    std::unique_ptr<MelSpectrogramExtractor> offline_fe_;
    std::unique_ptr<FastConformerEncoder> encoder_;
    std::unique_ptr<CtcHeadModule> head_;
    std::unique_ptr<CTCEncoderClassifier> classifier_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<CtcBatcher> batcher_;
};

}  // namespace korvel::asr
