// Greedy CTC decoding: per-frame argmax with repeat and blank collapsing, word timings and confidence.
#pragma once

#include <string>
#include <vector>

#include "asr/decoding/ctc_config.h"
#include "asr/decoding/decoder.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API GreedyCtcDecoder : public Decoder {
  public:
    GreedyCtcDecoder(const CtcConfig& cfg, std::vector<std::string> vocab);

    void reset() override;
    void reset_utterance() override;
    // Rows of log-probabilities; the argmax of each row (first wins ties) goes through step_compact.
    std::vector<int> step(const float* data, int width, int frames, long long first_frame) override;
    int blank_id() const override { return cfg_.blank_id; }
    const std::vector<std::string>& vocab() const override { return vocab_; }
    void finalize() override { flush_word(); }
    long long last_emit_frame() const override { return last_emit_frame_; }
    float confidence() const override;
    void set_compute_timestamps(bool on) override { timestamps_ = on; }
    const std::vector<WordTiming>& word_timings() const override { return words_; }

    // Per-frame greedy ids and their probabilities, as the device reduction delivers them.
    std::vector<int> step_compact(const int* ids, const float* probs, int frames, long long first_frame);
    void flush_word();

  private:
    void add_to_words(int id, float prob, long long frame);
    void clear_word();

    CtcConfig cfg_;
    std::vector<std::string> vocab_;
    int prev_id_ = -1;
    int last_emitted_id_ = -1;
    long long last_emitted_seen_ = -3;
    long long last_emit_frame_ = -1;
    double prob_sum_ = 0.0;
    long long emitted_ = 0;
    bool timestamps_ = false;
    std::vector<WordTiming> words_;
    bool word_open_ = false;
    WordTiming word_;
};

}  // namespace korvel::asr
