// Greedy TDT (token-and-duration transducer) decoding: one joint frame at a time, jumping by the
// predicted duration, with jumps that cross a chunk boundary carried into the next step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asr/decoding/decoder.h"
#include "asr/decoding/rnnt_engine.h"
#include "asr/decoding/transducer_decode_stats.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API TdtGreedyDecoder : public Decoder {
  public:
    explicit TdtGreedyDecoder(RnntEngine* engine);

    void reset() override;
    void reset_utterance() override;
    std::vector<int> step(const float* enc, int width, int frames, long long first_frame) override;
    int blank_id() const override { return engine_->rnnt_config().blank_id; }
    const std::vector<std::string>& vocab() const override { return engine_->vocab(); }
    void finalize() override { flush_word(); }
    long long last_emit_frame() const override { return last_emit_frame_; }
    void set_compute_timestamps(bool on) override { timestamps_ = on; }
    const std::vector<WordTiming>& word_timings() const override { return words_; }

    void flush_word();
    const TransducerDecodeStats& stats() const { return stats_; }
    int carry_over() const { return carry_; }

  private:
    void add_word(int id, long long frame, int duration);

    RnntEngine* engine_;
    std::unique_ptr<RnntStreamState> state_;
    int last_token_ = 0;
    int bank_ = 0;
    bool predictor_valid_ = false;
    int carry_ = 0;
    long long last_emit_frame_ = -1;
    bool timestamps_ = false;
    std::vector<WordTiming> words_;
    bool word_open_ = false;
    WordTiming word_;
    TransducerDecodeStats stats_;
};

}  // namespace korvel::asr
