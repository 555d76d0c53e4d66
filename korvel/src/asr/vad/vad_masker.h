// Overwrites the feature frames that lie far enough from speech, by the detector's timeline.
#pragma once

#include "asr/vad/vad_detector.h"
#include "korvel/asr/component_config.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API VadMasker {
  public:
    // `vad` is not owned and must outlive the masker.
    VadMasker(SileroVad* vad, int values_per_frame, VadMaskerCfg cfg);

    bool decide_masked(long long frame) const;
    // Frames first_frame .. first_frame + n_frames - 1, stored one after another, V values each.
    void apply(float* values, int n_frames, long long first_frame) const;

    int pre_frames() const { return pre_; }
    int post_frames() const { return post_; }
    int gap_frames() const { return gap_; }
    int search_frames() const { return search_; }
    const VadMaskerCfg& config() const { return cfg_; }

  private:
    SileroVad* vad_;
    int values_per_frame_;
    VadMaskerCfg cfg_;
    int pre_ = 0;
    int post_ = 0;
    int gap_ = 0;
    int search_ = 1;
};

}  // namespace korvel::asr
