// Whether a stretch of audio would give the full-context encoder more frames than its positional
// encoding covers.
#pragma once

#include <cstddef>

#include "asr/model/asr_model.h"
#include "korvel/export.h"

namespace korvel::asr {

// n samples at `rate` (<= 0: the model's rate). False for n = 0 or when no rate is known.
KORVEL_API bool exceeds_offline_position_limit(const AsrModel& model, size_t n_samples, int sample_rate);

}  // namespace korvel::asr
