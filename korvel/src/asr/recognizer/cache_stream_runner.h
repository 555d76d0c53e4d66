// Streams a transducer model whose encoder was trained for cache-aware streaming: every chunk of feature
// frames is encoded once against the stream's cached left context and decoded at once by the stream's
// greedy transducer decoder. At an endpoint the encoder is flushed with zero padding, the final text is
// handed out and the next utterance starts with cleared caches; the stream clock runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/decoder.h"
#include "asr/decoding/transducer_decode_stats.h"
#include "asr/encoder/cache_aware_encoder.h"
#include "asr/encoder/encoder_config.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/asr_runner.h"
#include "asr/vad/silero_vad.h"
#include "asr/vad/vad_detector.h"
#include "asr/vad/vad_endpointer.h"
#include "korvel/asr/recognizer_config.h"

namespace korvel::asr {

class CacheStreamRunner : public AsrRunner {
  public:
    CacheStreamRunner(RnntModel* model, const RecognizerConfig& config, std::shared_ptr<SileroVadModel> vad);
    ~CacheStreamRunner() override;

    void feed_audio(const float* samples, size_t n) override;
    void reserve_audio(size_t n) override;
    StreamingUpdate step() override;
    StreamingUpdate finalize() override;
    void reset() override;
    void set_prompt_index(int index) override { prompt_index_ = index; }
    std::vector<std::string> detected_languages() const override { return languages_; }
    void set_request_options(const AsrRequestOptions& options) override;
    void force_eou() override;

    // The last chunk's joint-projected frames; returns their count.
    int take_encoder_frames(std::vector<float>& out, int& frames, int& width);
    TransducerDecodeStats rnnt_decode_stats() const;

    // Geometry, for tests and the benchmark.
    int window_frames() const { return window_; }
    int shift_frames() const { return shift_; }
    int64_t encoder_frames() const { return enc_frames_; }
    const std::vector<float>& attention_mask() const { return mask_; }

  private:
    void process_one_chunk(bool last);
    bool poll_endpoint(StreamingUpdate& update, bool in_loop);
    void finish_endpoint(StreamingUpdate& update, bool carry);
    void trim_buffers();
    void compact_mel_buffer();
    void upload_attn_mask();
    void zero_caches();
    int64_t unconsumed_frames() const;
    void prime();
    void append_zero_frames(int64_t n);
    StreamingUpdate final_update() const;

    RnntModel* model_;
    AsrRequestOptions options_;
    int pre_ = 9;
    int drop_ = 0;
    int prompt_index_ = -1;
    std::vector<std::string> languages_;
    EncoderConfig enc_cfg_;
    int s_ = 8, l_ = 70, c_ = 14, window_ = 0, shift_ = 0, n_mels_ = 80;
    std::unique_ptr<SileroVad> detector_;
    uint64_t observed_ = 0;
    std::unique_ptr<VadEndpointer> endpointer_;
    bool vad_based_ = false;
    bool forced_ = false;
    int64_t scanned_ = 0;
    int64_t last_speech_ = -1;
    std::vector<float> audio_;
    uint64_t audio_base_ = 0;
    std::vector<float> mel_;
    uint64_t read_offset_ = 0;
    int64_t mel_frames_ = 0;
    CacheAwareEncoder::State cache_;
    std::vector<float> mask_;
    int cache_filled_ = 0;
    int64_t enc_frames_ = 0;
    bool finalized_ = false;
    bool in_endpoint_ = false;
    bool primed_ = false;
    std::vector<float> enc_out_;
    int out_frames_ = 0;
    std::unique_ptr<Decoder> decoder_;
    std::vector<int> utterance_tokens_;
    std::string text_;
    std::vector<int> step_tokens_;
};

}  // namespace korvel::asr
