#include "asr/vad/vad_masker.h"

#include <algorithm>

namespace korvel::asr {

namespace {

int frames_of(float ms, int rate, int frame_samples) {
    return static_cast<int>(ms / 1000.0f * float(rate) / float(frame_samples) + 0.5f);
}

}  // namespace

VadMasker::VadMasker(SileroVad* vad, int values_per_frame, VadMaskerCfg cfg)
    : vad_(vad), values_per_frame_(values_per_frame), cfg_(cfg) {
    const int rate = vad_->config().sample_rate;
    const int f = vad_->frame_samples();
    pre_ = frames_of(cfg_.pad_onset_ms, rate, f);
    post_ = frames_of(cfg_.pad_offset_ms, rate, f);
    gap_ = frames_of(cfg_.min_gap_ms, rate, f);
    search_ = std::max({pre_, post_, gap_}) + 1;
}

bool VadMasker::decide_masked(long long frame) const {
    if (vad_->frame_speech(frame)) return false;
    if (search_ < 1) return true;
    long long prev = -1, next = -1;
    bool has_prev = false, has_next = false;
    for (long long d = 1; d <= search_ && !has_prev; ++d) {
        if (vad_->frame_speech(frame - d)) {
            prev = frame - d;
            has_prev = true;
        }
    }
    for (long long d = 1; d <= search_ && !has_next; ++d) {
        if (vad_->frame_speech(frame + d)) {
            next = frame + d;
            has_next = true;
        }
    }
    if (has_prev && frame - prev <= post_) return false;
    if (has_next && next - frame <= pre_) return false;
    if (has_prev && has_next && next - prev - 1 <= gap_) return false;
    return true;
}

void VadMasker::apply(float* values, int n_frames, long long first_frame) const {
    if (values_per_frame_ <= 0) return;
    for (int i = 0; i < n_frames; ++i) {
        if (!decide_masked(first_frame + i)) continue;
        std::fill_n(values + size_t(i) * size_t(values_per_frame_), size_t(values_per_frame_), cfg_.mask_value);
    }
}

}  // namespace korvel::asr
