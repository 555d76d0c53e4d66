// A deterministic recogniser for tests. Stream N (counted from 1 per process) sends the partial
// "utterance N" after every 300 ms of audio, a final "segment M" after every 3 s, and "utterance N" as the
// final of the utterance.
#pragma once

#include <atomic>
#include <chrono>

#include "StreamRecognizer.h"

namespace speech {

class FakeRecognizer final : public StreamRecognizer {
  public:
    explicit FakeRecognizer(std::chrono::milliseconds readyDelay);
    bool ready() const override;
    std::unique_ptr<RecognitionStream> start(const std::string& language) override;

  private:
    std::chrono::steady_clock::time_point readyAt_;
    std::atomic<int> streams_{0};
};

}  // namespace speech
