#pragma once

#include <cstdint>
#include <vector>

#include "korvel/export.h"
#include "korvel/mel_spectrogram.h"

namespace korvel::asr {

// Incremental log-mel frames for a growing buffer whose first sample has absolute index `audio_start`.
// Replaces `out` with the centred, unnormalised frames after `frames_done` that are complete and returns
// their count. The buffer must hold every sample from frames_done * hop - n_fft / 2 on.
// Throws std::invalid_argument for negative arguments and std::runtime_error when the buffer no longer
// holds the samples the next frame needs.
KORVEL_API int64_t produce_new_mel_frames(MelSpectrogramExtractor& extractor, const std::vector<float>& audio,
                                          int64_t audio_start, int64_t frames_done, std::vector<float>& out);

}  // namespace korvel::asr
