// Model files that each trip one error of the recognition model loader.
#pragma once

#include <cstdint>
#include <string>

#include "tokenizer_data.h"

namespace korvel::testmodels {

// The value of general.architecture that marks files of the old exporter.
inline constexpr const char* kLegacyArchitecture = "legacy-rnnt";

void write_broken_models(const std::string& dir, uint64_t seed, const TokenizerData& tokenizer);

}  // namespace korvel::testmodels
