// The models beside recognition: voice activity, speaker diarization, punctuation and capitalisation.
#pragma once

#include <cstdint>
#include <string>

namespace korvel::testmodels {

class GgufModelWriter;
class WeightSource;

// The voice-activity layout: metadata and every tensor, in file order.
void fill_vad_model(GgufModelWriter& w, WeightSource& src);
void write_vad_model(const std::string& path, uint64_t seed);
void write_sortformer_model(const std::string& path, uint64_t seed);
void write_pnc_model(const std::string& path, uint64_t seed);

}  // namespace korvel::testmodels
