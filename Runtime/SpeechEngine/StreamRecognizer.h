// What the realtime front needs from a recogniser: streams of 16 kHz audio in, partial and final text out.
// The fake recogniser answers deterministically for tests; the real one runs on the speech library.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace speech {

struct RecognitionEvent {
    bool final = false;
    std::string text;
};

// One utterance. Used from one thread at a time.
class RecognitionStream {
  public:
    virtual ~RecognitionStream() = default;
    virtual void push(const float* samples, size_t count, std::vector<RecognitionEvent>& events) = 0;
    // Ends the utterance; the text of its last final.
    virtual std::string finish() = 0;
};

class StreamRecognizer {
  public:
    virtual ~StreamRecognizer() = default;
    virtual bool ready() const = 0;
    // `language` is "auto" or one of the supported recogniser codes.
    virtual std::unique_ptr<RecognitionStream> start(const std::string& language) = 0;
};

// The recogniser codes the engine accepts in a "start" message.
bool supportedLanguage(const std::string& code);

}  // namespace speech
