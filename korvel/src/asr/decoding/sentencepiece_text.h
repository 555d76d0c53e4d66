// Text of SentencePiece ids: word-start marks become spaces, sentence terminators attach to their word.
#pragma once

#include <string>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr {

// True for ".", "?", "!", "।" and "॥", with or without one leading word-start mark.
KORVEL_API bool sp_is_sentence_terminator(const std::string& piece);
// Appends the text of ids; leading spaces are trimmed only when `out` was empty on entry.
KORVEL_API void append_sentencepiece_tokens(std::string& out, const std::vector<int>& ids,
                                            const std::vector<std::string>& vocab);
KORVEL_API std::string detokenize_sentencepiece(const std::vector<int>& ids,
                                                const std::vector<std::string>& vocab);

// The word-start mark U+2581.
inline constexpr const char* kWordStartMark = "\xE2\x96\x81";

}  // namespace korvel::asr
