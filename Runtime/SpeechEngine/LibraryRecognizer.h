// The real recogniser: live streams on the speech library. The recogniser loads on a thread of its own
// while the front already answers (/ready says "loading" until the warm-up is done).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "EngineRecognizerConfig.h"
#include "StreamRecognizer.h"

namespace korvel::asr {
class Recognizer;
}

namespace speech {

class LibraryRecognizer final : public StreamRecognizer {
  public:
    // `loadFailed` gets the library's text when the load fails; the engine then ends (the recogniser
    // cannot come up later).
    LibraryRecognizer(const engine::EngineModelPaths& paths, std::function<void(const std::string&)> loadFailed);
    ~LibraryRecognizer() override;

    bool ready() const override;
    // Throws std::runtime_error when every stream slot is taken, and passes the library's errors through.
    std::unique_ptr<RecognitionStream> start(const std::string& language) override;
    int openStreams() const { return openStreams_->load(); }
    int slots() const { return slots_; }

  private:
    void load(engine::EngineModelPaths paths, std::function<void(const std::string&)> loadFailed);

    std::unique_ptr<korvel::asr::Recognizer> recognizer_;
    std::atomic<bool> ready_{false};
    std::shared_ptr<std::atomic<int>> openStreams_ = std::make_shared<std::atomic<int>>(0);
    int slots_ = 1;
    std::thread loader_;
};

}  // namespace speech
