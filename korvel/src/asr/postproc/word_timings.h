// Re-aligns the word list of one alternative to the words of its normalised text, from the alignment
// description a text normaliser writes beside its output.
#pragma once

#include <string>
#include <vector>

#include "korvel/asr/decoding.h"
#include "korvel/export.h"

namespace korvel::asr::postproc {

// Alignment lines (tab-separated): "Token:<tab><n><tab><source words>" and
// "Word:<tab>-<tab><output word><tab><n>". Replaces `words` with the output words, each timed from the
// recognised words of its token; leaves `words` unchanged when nothing could be placed.
KORVEL_API void update_word_timings(std::vector<WordTiming>& words, const std::string& alignment);

}  // namespace korvel::asr::postproc
