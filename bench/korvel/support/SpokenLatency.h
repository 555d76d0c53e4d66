// Live-caption latency on real speech: streams of held-out sentences with silence between them, and the
// figures a viewer sees from the captions that come back at real-time pace: from each sentence's onset to
// its first partial, whether a sentence of 0.8 s or more shows a partial before its final, and the gaps
// between partials while it is spoken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel_bench {

// 16 kHz mono speech: sentences one after another, each followed by `silence` samples of digital silence.
struct SpokenStream {
    std::vector<int16_t> pcm;
    std::vector<size_t> onsets;  // first sample of each sentence above -60 dBFS
    std::vector<size_t> ends;    // one past its last such sample
};

// Held-out sentences first .. first + count - 1 (wrapping round the list), synthesised.
SpokenStream spoken_stream(size_t first, size_t count, size_t silence);

// A caption as it arrived, in milliseconds on the stream's clock (0 is the instant sample 0 was spoken, so
// sample s was spoken at s / 16 ms).
struct CaptionEvent {
    double ms = 0.0;
    bool final = false;
};

struct LatencyFigures {
    std::vector<double> first_partial_ms;  // per sentence with a partial: onset to its first partial
    std::vector<double> gap_ms;            // between consecutive partials while a sentence is spoken
    size_t sentences = 0;
    size_t long_sentences = 0;              // 0.8 s or more from onset to end
    size_t long_with_partial = 0;           // of those, the ones with a partial before their final

    // Adds one stream's captions: a sentence's captions are those from its onset up to its final (the first
    // final after the onset), and never past the next sentence's onset.
    void add(const SpokenStream& stream, const std::vector<CaptionEvent>& events);
    // "first partial p50 .. p99 .. | long sentences with a partial a/b | partial gap p50 .."
    std::string summary() const;
};

}  // namespace korvel_bench
