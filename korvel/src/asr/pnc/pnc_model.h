// The punctuation and capitalisation model: one punctuation and one capitalisation label per WordPiece
// token, with the requests of concurrent transcripts batched across callers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "asr/pnc/pnc_bert_module.h"
#include "asr/pnc/pnc_config.h"
#include "korvel/export.h"
#include "korvel/micro_batcher.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

namespace korvel::asr::pnc {

class KORVEL_API PncModel {
  public:
    // Requests batch together when their token counts round up to the same multiple of 16.
    class PncBatcher {
      public:
        struct Result {
            std::vector<int32_t> punct;
            std::vector<int32_t> capit;
        };

        PncBatcher(PncModel* model, const BatchingConfig& config);
        Result run(const int* ids, int n);
        std::vector<Result> execute(const int& key, std::vector<std::vector<int32_t>> requests);
        BatchMetrics metrics() const { return batcher_.metrics(); }

      private:
        PncModel* model_;
        MicroBatcher<int, std::vector<int32_t>, Result> batcher_;
    };

    PncModel(ggml_runtime::BackendManager& manager, const std::string& path, const BatchingConfig& config);
    ~PncModel();
    PncModel(const PncModel&) = delete;
    PncModel& operator=(const PncModel&) = delete;

    // `ids` include [CLS] and [SEP]; both lists get n label indices. Blocks until the batch has run.
    void infer(const int* ids, int n, std::vector<int>& punct, std::vector<int>& capit);

    BatchMetrics batch_metrics() const { return batcher_->metrics(); }
    const PncConfig& config() const { return config_; }
    ggml_runtime::Session& session() const { return *session_; }

    // Test seam: sees every model input; when it returns true its labels stand in for the network's.
    using InferHook = std::function<bool(const int* ids, int n, std::vector<int>& punct, std::vector<int>& capit)>;
    void set_infer_hook(InferHook hook) { hook_ = std::move(hook); }

  private:
    ggml_runtime::BackendManager& manager_;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader_;
    PncConfig config_;
    std::unique_ptr<PncBertModule> module_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<PncBatcher> batcher_;
    InferHook hook_;
};

}  // namespace korvel::asr::pnc
