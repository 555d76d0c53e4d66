// Records that a recognition request carries in and the results it hands back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::asr {

struct AsrRequestOptions {
    struct Boost {
        std::vector<std::string> phrases;
        float boost = 0.0f;
    };

    std::string language;
    int32_t max_alternatives = 1;
    bool enable_word_time_offsets = false;
    bool disable_itn = false;
    bool automatic_punctuation = false;
    bool profanity_filter = false;
    std::vector<Boost> boosts;
    // A value <= 0 keeps the endpointer's configured silence.
    float eou_silence_ms = -1.0f;
    bool enable_speaker_diarization = false;
    // Carried through every runner untouched.
    int32_t reserved_count = 8;
};

struct Word {
    std::string text;
    int32_t start_ms = 0;
    int32_t end_ms = 0;
    float confidence = 0.0f;
    std::string language;
    // 0 = unknown, otherwise the diarizer's speaker index plus one.
    int32_t speaker = 0;
};

struct Alternative {
    std::string transcript;
    float confidence = 0.0f;
    std::vector<Word> words;
    std::vector<std::string> languages;
};

struct Result {
    std::vector<Alternative> alternatives;
    bool is_final = false;
    float stability = 0.0f;
    int32_t channel = 1;
    float end_time_s = 0.0f;
};

}  // namespace korvel::asr
