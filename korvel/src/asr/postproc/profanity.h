// Masks listed words in transcripts: a listed word keeps its first character, every further character
// becomes "*".
#pragma once

#include <string>
#include <unordered_set>

#include "korvel/export.h"

namespace korvel::asr::postproc {

class KORVEL_API Profanity {
  public:
    // One entry per line, trimmed and lower-cased (ASCII). An empty path, or a file that cannot be
    // read, gives an empty list: masking is then off.
    explicit Profanity(const std::string& path);

    // Tokens are split at white space and joined with single spaces; with an empty list the text is
    // returned byte for byte.
    std::string mask(const std::string& text) const;

    bool empty() const { return words_.empty(); }

  private:
    std::unordered_set<std::string> words_;
};

}  // namespace korvel::asr::postproc
