#include "asr/diarization/channel_birth_gate.h"

#include <algorithm>
#include <stdexcept>

namespace korvel::asr {

namespace {

constexpr float kCandidateFloor = 0.3f;
constexpr float kStrong = 0.95f, kStrongQuiet = 0.02f;
constexpr float kWeak = 0.9f, kWeakQuiet = 0.15f;
constexpr int32_t kStrongNeeded = 3, kWeakNeeded = 19;  // established beyond these counts
constexpr int64_t kMaxGap = 25;
constexpr size_t kHistoryFrames = 128;
constexpr int64_t kNeverHit = -(int64_t(1) << 62);

}  // namespace

ChannelBirthGate::ChannelBirthGate(int n_spk) : n_spk_(n_spk) {
    if (n_spk <= 0) throw std::invalid_argument("ChannelBirthGate: n_spk must be positive");
    reset();
}

void ChannelBirthGate::reset() {
    const size_t n = size_t(n_spk_);
    frame_count_ = 0;
    established_.assign(n, 0);
    strong_hits_.assign(n, 0);
    weak_hits_.assign(n, 0);
    last_hit_frame_.assign(n, kNeverHit);
    raw_history_.clear();
}

bool ChannelBirthGate::observe(const float* frame) {
    int best = 0;
    for (int c = 1; c < n_spk_; ++c)
        if (frame[c] > frame[best]) best = c;
    const float p = frame[best];
    if (p >= kCandidateFloor && !established_[size_t(best)]) {
        const size_t b = size_t(best);
        if (frame_count_ - last_hit_frame_[b] > kMaxGap) strong_hits_[b] = weak_hits_[b] = 0;
        last_hit_frame_[b] = frame_count_;
        float m = 0.0f;
        for (int c = 0; c < n_spk_; ++c)
            if (established_[size_t(c)]) m = std::max(m, frame[c]);
        if (m <= kStrongQuiet && p >= kStrong) ++strong_hits_[b];
        if (m <= kWeakQuiet && p >= kWeak) ++weak_hits_[b];
        if (strong_hits_[b] > kStrongNeeded || weak_hits_[b] > kWeakNeeded) {
            established_[b] = 1;
            ++frame_count_;
            return true;
        }
    }
    ++frame_count_;
    return false;
}

void ChannelBirthGate::relabel(float* frame) const {
    int target = -1;
    for (int c = 0; c < n_spk_; ++c)
        if (established_[size_t(c)] && (target < 0 || frame[c] > frame[target])) target = c;
    if (target < 0) return;
    for (int c = 0; c < n_spk_; ++c) {
        if (established_[size_t(c)] || !(frame[c] > 0.0f)) continue;
        frame[target] = std::max(frame[target], frame[c]);
        frame[c] = 0.0f;
    }
}

void ChannelBirthGate::push_raw(const float* frame) {
    raw_history_.insert(raw_history_.end(), frame, frame + n_spk_);
    if (raw_history_.size() > kHistoryFrames * size_t(n_spk_))
        raw_history_.erase(raw_history_.begin(), raw_history_.begin() + n_spk_);
}

void ChannelBirthGate::append(const std::vector<float>& probs, std::vector<float>& out) {
    if (probs.size() % size_t(n_spk_) != 0)
        throw std::invalid_argument("ChannelBirthGate: incomplete probability frame");
    const size_t frames = probs.size() / size_t(n_spk_);
    bool born = false;
    for (size_t f = 0; f < frames; ++f) {
        push_raw(probs.data() + f * size_t(n_spk_));
        born = observe(probs.data() + f * size_t(n_spk_)) || born;
    }
    const size_t first = out.size();
    out.insert(out.end(), probs.begin(), probs.end());
    for (size_t at = first; at < out.size(); at += size_t(n_spk_)) relabel(out.data() + at);
    if (!born) return;
    const size_t h = std::min(out.size(), raw_history_.size());
    std::copy(raw_history_.end() - long(h), raw_history_.end(), out.end() - long(h));
    for (size_t at = out.size() - h; at < out.size(); at += size_t(n_spk_)) relabel(out.data() + at);
}

bool ChannelBirthGate::is_established(int channel) const {
    return channel >= 0 && channel < n_spk_ && established_[size_t(channel)];
}

}  // namespace korvel::asr
