// Per-stream voice activity: cuts the stream's audio into model windows, binarises each window's speech
// probability with hysteresis and keeps a speech timeline in feature frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "asr/vad/silero_vad.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API SileroVad {
  public:
    explicit SileroVad(std::shared_ptr<SileroVadModel> model);
    // A private model with batching off.
    SileroVad(ggml_runtime::BackendManager& manager, const std::string& path);

    // Throws std::invalid_argument for a frame size below 1: frames could not be mapped.
    void set_binarizer(float onset, float offset, int frame_samples);
    int feed_audio(const float* samples, size_t n, std::vector<float>& probabilities);
    void run_windows(const float* windows, int n, std::vector<float>& probabilities);
    int flush(std::vector<float>& probabilities);
    void observe_audio(const float* samples, size_t n);
    void flush_timeline();
    void binarize_window(float probability, long long window_index);
    bool frame_speech(long long frame) const;
    void discard_timeline_before(long long frame);
    void reset();

    const SileroVadConfig& config() const { return config_; }
    int frame_samples() const { return frame_samples_; }
    // One past the last timeline frame.
    long long timeline_end() const { return base_ + static_cast<long long>(timeline_.size()); }
    long long timeline_base() const { return base_; }
    bool speaking() const { return speaking_; }
    size_t pending_samples() const { return pending_.size(); }
    const std::vector<float>& last_probabilities() const { return probabilities_; }

  private:
    std::shared_ptr<SileroVadModel> model_;
    SileroVadConfig config_;
    SileroVadModel::State state_;
    std::vector<float> pending_;
    std::vector<float> flush_buffer_;
    float onset_ = 0.5f;
    float offset_ = 0.3f;
    int frame_samples_ = 160;
    bool speaking_ = false;
    long long windows_seen_ = 0;
    std::deque<bool> timeline_;
    long long base_ = 0;
    std::vector<float> probabilities_;
};

}  // namespace korvel::asr
