// Publishes a stream's speaker probabilities: a channel counts only once it is established by sustained
// confident activity; until then its probability is folded into the strongest established channel.
#pragma once

#include <cstdint>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API ChannelBirthGate {
  public:
    explicit ChannelBirthGate(int n_spk);

    void reset();
    // Evidence of one frame; true when a channel becomes established at it.
    bool observe(const float* frame);
    // Moves the probability of unestablished channels to the strongest established one, in place.
    void relabel(float* frame) const;
    // Keeps the last 128 raw frames.
    void push_raw(const float* frame);
    // Appends the relabelled frames of `probs` to `out`; when a channel is established, the most recent
    // frames of `out` are rewritten from the raw history first.
    void append(const std::vector<float>& probs, std::vector<float>& out);
    bool is_established(int channel) const;

  private:
    int32_t n_spk_;
    int64_t frame_count_ = 0;
    std::vector<uint8_t> established_;
    std::vector<int32_t> strong_hits_;
    std::vector<int32_t> weak_hits_;
    std::vector<int64_t> last_hit_frame_;
    std::vector<float> raw_history_;
};

}  // namespace korvel::asr
