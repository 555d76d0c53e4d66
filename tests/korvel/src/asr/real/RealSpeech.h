// Real speech for the trained tiny model's tests: the held-out list, espeak-ng synthesis at test time,
// the trainer's golden outputs and word error counting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel_test::real {

inline const std::string kTinyModelDir = VINTRA_TINY_MODEL_DIR;
inline const std::string kTinyModel = kTinyModelDir + "/tiny-ctc-en.gguf";
// The live model: a cache-aware RNN-T trained on the same speech and words.
inline const std::string kLiveModel = kTinyModelDir + "/tiny-rnnt-en.gguf";
inline const std::string kVadModel = kTinyModelDir + "/silero-vad-v6.gguf";
inline const std::string kHeldOutList = VINTRA_TINY_HELD_OUT_LIST;
inline constexpr size_t kPiece = 1600;  // 100 ms at 16 kHz: the pieces live audio arrives in
inline const std::string kHeldOutAccent = "en-gb-x-gbcwmd";

struct Utterance {
    std::string accent = kHeldOutAccent;
    std::string variant;
    int speed = 175;
    int pitch = 50;
    int gap = 0;
    std::string text;
};

// The committed held-out list (variant, speed, pitch, gap, text per line).
std::vector<Utterance> read_held_out(const std::string& path = kHeldOutList);

// 16 kHz mono 16-bit samples from espeak-ng through sox without dither; throws when either fails.
std::vector<int16_t> synthesise(const Utterance& u);
std::vector<float> to_float(const std::vector<int16_t>& pcm);
std::string espeak_version();

std::string sha256_hex(const void* data, size_t size);
// The checksum SHA256SUMS in the fixture folder gives for `name`; empty when it has no line for it.
std::string listed_sha256(const std::string& name);
std::string read_text_file(const std::string& path);
std::vector<float> read_floats(const std::string& path, size_t offset_bytes, size_t count);

struct WordErrors {
    int errors = 0;  // substitutions + deletions + insertions
    int words = 0;   // reference words
    double rate() const { return words > 0 ? double(errors) / words : 0.0; }
};
// Word-level edit distance of hyp against ref (words split on spaces).
WordErrors word_errors(const std::string& ref, const std::string& hyp);
WordErrors& operator+=(WordErrors& a, const WordErrors& b);

}  // namespace korvel_test::real
