// Streams a full-context CTC model: for every chunk of new audio it encodes a window of left context,
// the chunk and a right look-ahead, normalises that window's features itself and decodes only the
// encoder frames of the chunk. Voice activity optionally masks non-speech frames and ends utterances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/decoder.h"
#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/model/ctc_model.h"
#include "asr/recognizer/asr_runner.h"
#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"
#include "asr/vad/vad_endpointer.h"
#include "asr/vad/vad_masker.h"
#include "korvel/asr/recognizer_config.h"

namespace korvel::asr {

class BufferedStreamRunner : public AsrRunner {
  public:
    // Throws std::invalid_argument "invalid streaming geometry: chunk_size must cover at least one
    // encoder frame" when a chunk would hold no encoder frame (nothing could ever be decoded).
    BufferedStreamRunner(CtcModel* model, const RecognizerConfig& config, std::shared_ptr<SileroVadModel> vad);
    ~BufferedStreamRunner() override;

    void feed_audio(const float* samples, size_t n) override;
    void reserve_audio(size_t n) override;
    StreamingUpdate step() override;
    StreamingUpdate finalize() override;
    void reset() override;
    void set_request_options(const AsrRequestOptions& options) override;
    void force_eou() override;

    // Observability for tests and benchmarks.
    size_t buffered_samples() const { return audio_.size(); }
    size_t cached_mel_values() const { return mel_cache_.size(); }
    size_t timeline_frames() const;
    uint64_t chunk_samples() const { return chunk_samples_; }
    uint64_t chunk_position() const { return chunk_position_; }
    int chunk_frames() const { return chunk_frames_; }
    int64_t decoded_frames() const { return decoded_frames_; }
    const SileroVad* detector() const { return detector_.get(); }

  private:
    StreamingUpdate process_window(size_t start, size_t end, bool last);
    bool poll_endpoint(StreamingUpdate& update);
    void trim_buffers();
    // The next window's first sample: the left context before the chunk, moved back onto the encoder's
    // frame grid.
    uint64_t window_start() const;
    void ensure_mel_cache();
    StreamingUpdate final_update() const;

    CtcModel* model_;
    std::unique_ptr<Decoder> decoder_;
    GreedyCtcDecoder* greedy_ = nullptr;
    AsrRequestOptions options_;
    int64_t hop_ = 160;
    int64_t samples_per_encoder_frame_ = 1;
    int32_t rate_ = 16000;
    uint64_t chunk_samples_ = 0;
    uint64_t left_samples_ = 0;
    uint64_t right_samples_ = 0;
    int32_t chunk_frames_ = 0;
    std::unique_ptr<SileroVad> detector_;
    std::unique_ptr<VadMasker> masker_;
    uint64_t observed_ = 0;
    std::unique_ptr<VadEndpointer> endpointer_;
    int64_t scanned_ = 0;
    int64_t last_speech_ = -1;
    std::vector<float> audio_;
    uint64_t audio_base_ = 0;
    std::vector<float> mel_cache_;
    int64_t mel_base_ = 0;
    int64_t mel_frames_ = 0;
    uint64_t chunk_position_ = 0;
    int64_t decoded_frames_ = 0;  // stream encoder frames decoded so far
    std::vector<int> tokens_;
    std::string text_;
    bool finalized_ = false;
    bool finalizing_ = false;
    bool vad_based_ = false;
};

}  // namespace korvel::asr
