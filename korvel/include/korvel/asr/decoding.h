// What the decoders hand to the runners: word timings, extra hypotheses and the per-step update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::asr {

// One recognised word, timed in encoder frames of the stream.
struct WordTiming {
    std::string word;
    int64_t start_frame = 0;
    // Exclusive: one past the frame of the word's last token.
    int64_t end_frame = 0;
    // Minimum token probability over the word; 1.0 when no token carried one.
    float confidence = 1.0f;
};

struct Hypothesis {
    std::string text;
    float confidence = 0.0f;
    std::vector<WordTiming> words;
};

struct StreamingUpdate {
    std::vector<int32_t> tokens;
    std::string text;
    std::vector<WordTiming> words;
    std::vector<Hypothesis> alternatives;
    bool is_final = false;
    float confidence = 1.0f;
    float end_time_s = 0.0f;
};

}  // namespace korvel::asr
