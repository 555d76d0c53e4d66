// The Sortformer diarization model: speaker probabilities for one chunk of log-mel frames with the
// stream's speaker cache and FIFO, batched across streams whose chunks have the same mel length.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/diarization/sortformer_config.h"
#include "asr/diarization/sortformer_graph.h"
#include "korvel/export.h"
#include "korvel/micro_batcher.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "runtime/ggml/session.h"

namespace korvel::asr {

class KORVEL_API SortformerModel {
  public:
    struct ChunkOutput {
        // n_pred_frames rows of N: the cache rows, the FIFO rows, then the chunk rows.
        std::vector<float> preds;
        int32_t n_pred_frames = 0;
        // n_chunk_frames rows of D: the subsampled chunk embeddings before the conformer layers.
        std::vector<float> chunk_embs;
        int32_t n_chunk_frames = 0;
    };

    class SortformerBatcher {
      public:
        using Key = int32_t;  // mel frames of the chunk
        struct Request {
            std::vector<float> mel;
            std::vector<float> spkcache;
            std::vector<float> fifo;
            int32_t n_spkcache = 0;
            int32_t n_fifo = 0;
        };

        SortformerBatcher(SortformerModel& model, const BatchingConfig& config);
        ChunkOutput run(const float* mel, int n_mel_frames, const float* spkcache, int n_spkcache,
                        const float* fifo, int n_fifo);
        std::vector<ChunkOutput> execute(const Key& key, std::vector<Request>&& requests);
        BatchMetrics metrics() const { return batcher_.metrics(); }

      private:
        SortformerModel& model_;
        MicroBatcher<Key, Request, ChunkOutput, std::equal_to<Key>> batcher_;
    };

    SortformerModel(ggml_runtime::BackendManager& backend, const std::string& path, const BatchingConfig& batching);
    ~SortformerModel();
    SortformerModel(const SortformerModel&) = delete;
    SortformerModel& operator=(const SortformerModel&) = delete;

    // mel: n_mel_frames x F; spkcache and fifo: frames x D, null when their count is below 1. Blocks until
    // the batch carrying the request has run.
    ChunkOutput run_chunk(const float* mel, int n_mel_frames, const float* spkcache, int n_spkcache,
                          const float* fifo, int n_fifo);
    int subsampled_len(int n_mel_frames) const;
    BatchMetrics batch_metrics() const { return batcher_->metrics(); }

    const SortformerModelConfig& config() const { return config_; }
    const std::vector<float>& mel_filterbank() const { return mel_filterbank_; }
    ggml_runtime::Session& session() const { return *session_; }

  private:
    SortformerModelConfig config_;
    std::vector<float> mel_filterbank_;
    std::unique_ptr<ggml_runtime::GGUFLoader> loader_;
    std::unique_ptr<SortformerGraph> graph_;
    std::unique_ptr<ggml_runtime::Session> session_;
    std::unique_ptr<SortformerBatcher> batcher_;
};

}  // namespace korvel::asr
