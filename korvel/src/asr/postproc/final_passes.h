// The last step of post-processing: tidy spacing around punctuation, or plain lower-case text.
#pragma once

#include <string>

namespace korvel::asr::postproc {

// No space before ".,?!;:%)]}-", none after "([{-".
std::string spacing_pass(const std::string& text);
// Drops ".,?!;:\"()[]{}", lower-cases ASCII letters and collapses spaces.
std::string plain_pass(const std::string& text);

}  // namespace korvel::asr::postproc
