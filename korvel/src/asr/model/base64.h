// Standard Base64 decoding of text embedded in model files.
#pragma once

#include <string>

namespace korvel::asr {

// Alphabet A-Z a-z 0-9 + /; stops at the first '='; other characters (line breaks) are skipped.
std::string base64_decode(const std::string& text);

}  // namespace korvel::asr
