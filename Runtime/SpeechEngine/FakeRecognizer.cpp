#include "FakeRecognizer.h"

#include "Contracts/RecognizerLanguageTable.h"

namespace speech {

namespace {

constexpr size_t kPartialSamples = 4800;  // 300 ms at 16 kHz
constexpr size_t kPartialsPerSegment = 10;

class FakeStream final : public RecognitionStream {
  public:
    explicit FakeStream(int number) : name_("utterance " + std::to_string(number)) {}

    void push(const float*, size_t count, std::vector<RecognitionEvent>& events) override {
        pending_ += count;
        while (pending_ >= kPartialSamples) {
            pending_ -= kPartialSamples;
            if (++partials_ % kPartialsPerSegment == 0) {
                events.push_back({true, "segment " + std::to_string(partials_ / kPartialsPerSegment)});
            } else {
                events.push_back({false, name_});
            }
        }
    }

    std::string finish() override { return name_; }

  private:
    std::string name_;
    size_t pending_ = 0;
    size_t partials_ = 0;
};

}  // namespace

bool supportedLanguage(const std::string& code) {
    return isRecognizerCode(code);
}

FakeRecognizer::FakeRecognizer(std::chrono::milliseconds readyDelay)
    : readyAt_(std::chrono::steady_clock::now() + readyDelay) {}

bool FakeRecognizer::ready() const {
    return std::chrono::steady_clock::now() >= readyAt_;
}

std::unique_ptr<RecognitionStream> FakeRecognizer::start(const std::string&) {
    return std::make_unique<FakeStream>(++streams_);
}

}  // namespace speech
