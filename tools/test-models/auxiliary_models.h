// The models beside recognition: voice activity, speaker diarization, punctuation and capitalisation.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::testmodels {

void write_vad_model(const std::string& path, uint64_t seed);
void write_sortformer_model(const std::string& path, uint64_t seed);
void write_pnc_model(const std::string& path, uint64_t seed);

}  // namespace korvel::testmodels
