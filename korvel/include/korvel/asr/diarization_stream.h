// Live speaker diarization of one audio stream at the client's sample rate.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "korvel/asr/component_config.h"
#include "korvel/asr/diar_segments.h"
#include "korvel/export.h"

namespace korvel::audio {
class AudioResampler;
}

namespace korvel::asr {

class DiarModel;
class DiarStream;

class KORVEL_API DiarizationStream {
  public:
    // The stream keeps the model alive. Throws std::invalid_argument for a null model or a geometry the
    // model cannot run.
    DiarizationStream(std::shared_ptr<DiarModel> model, const DiarGeometry& geometry);
    ~DiarizationStream();
    DiarizationStream(const DiarizationStream&) = delete;
    DiarizationStream& operator=(const DiarizationStream&) = delete;

    // sample_rate 0 means the model's rate. The first push fixes the rate (push(nullptr, 0, rate) only
    // does that); a later push at another rate is refused and changes nothing.
    void push(const float* samples, size_t n, int sample_rate);
    void finish();

    long long frame_count() const;
    long long frame_probs_start() const;
    // N probabilities per frame, starting at frame frame_probs_start().
    const std::vector<float>& frame_probabilities() const;
    int num_speakers() const;
    double seconds_per_frame() const;
    std::vector<DiarSegment> segments(const DiarSegmentationCfg& cfg) const;

  private:
    std::shared_ptr<DiarModel> model_;
    std::unique_ptr<DiarStream> stream_;
    std::unique_ptr<audio::AudioResampler> resampler_;
    std::vector<float> scratch_;
    int32_t input_rate_ = 0;
};

}  // namespace korvel::asr
