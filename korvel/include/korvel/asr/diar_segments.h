// Speaker segments from per-frame speaker probabilities.
#pragma once

#include <cstdint>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

struct DiarSegment {
    double start_s = 0.0;
    double end_s = 0.0;
    int32_t speaker = 0;  // 0-based channel
};

struct DiarSegmentationCfg {
    // A channel becomes active above onset and ends on the first frame below offset.
    float onset = 0.5f;
    float offset = 0.5f;
    double pad_onset = 0.0;
    double pad_offset = 0.0;
    // Shorter segments (after merging) are dropped; shorter gaps within a channel are closed.
    double min_duration_on = 0.0;
    double min_duration_off = 0.0;
};

// probs: n_frames rows of n_spk values. Segments sorted by start time.
KORVEL_API std::vector<DiarSegment> diar_segments_from_probs(const float* probs, long long n_frames, int n_spk,
                                                             double seconds_per_frame,
                                                             const DiarSegmentationCfg& cfg);

}  // namespace korvel::asr
