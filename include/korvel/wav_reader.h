#pragma once

#include <string>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

// Reads a 16-bit PCM or 32-bit float WAV file as mono floats (channels averaged) and reports the stored
// sample rate; the rate is neither checked nor converted. Returns false on any problem, leaving both
// outputs untouched.
KORVEL_API bool read_wav_mono_16k(const std::string& path, std::vector<float>& samples, int& sample_rate);

}  // namespace korvel::asr
