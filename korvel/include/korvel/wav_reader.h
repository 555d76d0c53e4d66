#pragma once

#include <string>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

// Reads a WAV file of any layout korvel/wav_format.h accepts as mono floats (channels averaged) and
// reports the stored sample rate; the rate is neither checked nor converted. A file with a format but
// no data chunk reads as no samples. Returns false on any problem (also when the path is not a regular
// file), leaving both outputs untouched.
KORVEL_API bool read_wav_mono_16k(const std::string& path, std::vector<float>& samples, int& sample_rate);

}  // namespace korvel::asr
