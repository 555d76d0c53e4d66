#include "asr/vad/vad_detector.h"

#include <algorithm>
#include <stdexcept>

#include "asr/model/private_batching.h"

namespace korvel::asr {

namespace {

// At most this many windows go to the model in one call, so a long push becomes several calls.
constexpr size_t kMaxWindowsPerCall = 5;

std::shared_ptr<SileroVadModel> checked(std::shared_ptr<SileroVadModel> model) {
    if (!model) throw std::invalid_argument("SileroVad: shared model is null");
    return model;
}

}  // namespace

SileroVad::SileroVad(std::shared_ptr<SileroVadModel> model)
    : model_(checked(std::move(model))), config_(model_->config()), state_(model_->make_state()) {
    flush_buffer_.assign(size_t(config_.window_size), 0.0f);
}

SileroVad::SileroVad(ggml_runtime::BackendManager& manager, const std::string& path)
    : SileroVad(std::make_shared<SileroVadModel>(manager, path, private_component_batching())) {}

void SileroVad::set_binarizer(float onset, float offset, int frame_samples) {
    if (frame_samples < 1) throw std::invalid_argument("SileroVad::set_binarizer: frame size must be at least 1 sample");
    onset_ = onset;
    offset_ = offset;
    frame_samples_ = frame_samples;
}

int SileroVad::feed_audio(const float* samples, size_t n, std::vector<float>& probabilities) {
    if (n > 0) pending_.insert(pending_.end(), samples, samples + n);
    const size_t w = size_t(config_.window_size);
    int run = 0;
    size_t used = 0;
    std::vector<float> out;
    while (pending_.size() - used >= w) {
        const size_t k = std::min((pending_.size() - used) / w, kMaxWindowsPerCall);
        run_windows(pending_.data() + used, int(k), out);
        probabilities.insert(probabilities.end(), out.begin(), out.end());
        used += k * w;
        run += int(k);
    }
    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(used));
    return run;
}

void SileroVad::run_windows(const float* windows, int n, std::vector<float>& probabilities) {
    model_->infer(state_, windows, n, probabilities);
}

int SileroVad::flush(std::vector<float>& probabilities) {
    if (pending_.empty()) return 0;
    std::fill(flush_buffer_.begin(), flush_buffer_.end(), 0.0f);
    std::copy_n(pending_.begin(), std::min(pending_.size(), flush_buffer_.size()), flush_buffer_.begin());
    std::vector<float> out;
    run_windows(flush_buffer_.data(), 1, out);
    probabilities.insert(probabilities.end(), out.begin(), out.end());
    pending_.clear();
    return 1;
}

void SileroVad::observe_audio(const float* samples, size_t n) {
    probabilities_.clear();
    if (n == 0) return;
    feed_audio(samples, n, probabilities_);
    for (float p : probabilities_) binarize_window(p, windows_seen_++);
}

void SileroVad::flush_timeline() {
    probabilities_.clear();
    flush(probabilities_);
    for (float p : probabilities_) binarize_window(p, windows_seen_++);
}

void SileroVad::binarize_window(float probability, long long window_index) {
    if (probability > onset_) {
        speaking_ = true;
    } else if (probability < offset_) {
        speaking_ = false;
    }
    const long long w = config_.window_size;
    const long long end = (window_index + 1) * w / frame_samples_;
    const long long begin = window_index * w / frame_samples_;
    while (timeline_end() < end) timeline_.push_back(false);
    for (long long j = std::max(begin, base_); j < end; ++j) timeline_[size_t(j - base_)] = speaking_;
}

bool SileroVad::frame_speech(long long frame) const {
    if (frame < base_) return false;
    if (frame < timeline_end()) return timeline_[size_t(frame - base_)];
    // Frames not yet observed are taken to continue the present state.
    return speaking_;
}

void SileroVad::discard_timeline_before(long long frame) {
    if (base_ >= frame) return;
    const long long upto = std::min(frame, timeline_end());
    timeline_.erase(timeline_.begin(), timeline_.begin() + ptrdiff_t(upto - base_));
    base_ = upto;
}

void SileroVad::reset() {
    model_->reset_state(state_);
    pending_.clear();
    speaking_ = false;
    windows_seen_ = 0;
    timeline_.clear();
    probabilities_.clear();
    base_ = 0;
}

}  // namespace korvel::asr
