#include <cmath>

#include "korvel/mel_spectrogram.h"

namespace korvel::asr {

// Both lengths are int(seconds * rate + 0.5) evaluated as one fused multiply-add in float, the same
// way on every front-end path, so CPU and graph frames line up sample for sample.
int mel_window_samples(const MelSpecConfig& config) {
    return static_cast<int>(std::fmaf(config.window_size, static_cast<float>(config.sample_rate), 0.5f));
}

int mel_hop_samples(const MelSpecConfig& config) {
    return static_cast<int>(std::fmaf(config.window_stride, static_cast<float>(config.sample_rate), 0.5f));
}

}  // namespace korvel::asr
