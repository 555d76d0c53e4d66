// The speaker cache and FIFO of one diarization stream: frames leave the FIFO into the cache, and an
// overfull cache is compressed back to its capacity by a per-speaker score.
#pragma once

#include <cstdint>
#include <vector>

#include "korvel/asr/component_config.h"
#include "korvel/export.h"

namespace korvel::asr {

// Speaker-cache scoring settings, read from the diarization model file.
struct DiarScoringConfig {
    int32_t spkcache_sil_frames_per_spk = 3;
    float pred_score_threshold = 0.25f;
    float scores_boost_latest = 0.05f;
    float sil_threshold = 0.2f;
    float strong_boost_rate = 0.75f;
    float weak_boost_rate = 1.5f;
    float min_pos_scores_rate = 0.5f;
};

// A state record the stream reads directly. Rows are frames: embeddings of emb_dim floats, predictions
// of n_spk floats. NaN probabilities count as 0.
class KORVEL_API AoscState {
  public:
    AoscState(const DiarGeometry& geometry, const DiarScoringConfig& scoring, int n_spk, int emb_dim);

    // chunk_embs: n_frames rows (left context, valid frames, right context); preds: the model's rows for
    // the cache, the FIFO and the chunk, in that order. Returns the predictions of the valid frames.
    std::vector<float> update(const float* chunk_embs, int n_frames, const float* preds, int left, int right);
    // Folds the silent frames among the rows into mean_sil_emb.
    void accumulate_silence(const float* embs, const float* preds, int n_frames);
    // Compresses the cache to spkcache_len rows, grouped by speaker; `preds` are the cache's predictions.
    void compress(const std::vector<float>& preds);

    DiarGeometry geometry;
    DiarScoringConfig scoring;
    int32_t n_spk = 0;
    int32_t emb_dim = 0;
    std::vector<float> spkcache_embs;
    // Empty until the first compression.
    std::vector<float> spkcache_preds;
    int32_t spkcache_frames = 0;
    std::vector<float> fifo_embs;
    int32_t fifo_frames = 0;
    std::vector<float> mean_sil_emb;
    int64_t n_sil_frames = 0;
};

// Up to min(k, n_frames) frame indices of one column of a frames x n_spk score matrix, best first
// (equal scores: the earlier frame).
KORVEL_API std::vector<int> topk_column(const std::vector<float>& scores, int n_frames, int n_spk, int column,
                                        int k);

}  // namespace korvel::asr
