#include "LibraryRecognizer.h"

#include <stdexcept>

#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"

namespace speech {

namespace {

// One live stream on the library. Holds a stream slot until it is destroyed.
class LibraryStream final : public RecognitionStream {
  public:
    LibraryStream(std::unique_ptr<korvel::asr::RecognitionStream> stream, std::shared_ptr<std::atomic<int>> open)
        : stream_(std::move(stream)), open_(std::move(open)) {}
    ~LibraryStream() override {
        stream_.reset();
        open_->fetch_sub(1);
    }

    void push(const float* samples, size_t count, std::vector<RecognitionEvent>& events) override {
        stream_->push(samples, count, 16000);
        while (auto result = stream_->next()) {
            const std::string text = result->alternatives.empty() ? std::string() : result->alternatives[0].transcript;
            if (!result->is_final) {
                events.push_back({false, text});
            } else if (!text.empty()) {
                events.push_back({true, text});
            }
        }
    }

    std::string finish() override {
        const korvel::asr::Result result = stream_->finish();
        return result.alternatives.empty() ? std::string() : result.alternatives[0].transcript;
    }

  private:
    std::unique_ptr<korvel::asr::RecognitionStream> stream_;
    std::shared_ptr<std::atomic<int>> open_;
};

}  // namespace

LibraryRecognizer::LibraryRecognizer(const engine::EngineModelPaths& paths,
                                     std::function<void(const std::string&)> loadFailed) {
    const korvel::asr::RecognizerConfig config = engine::engineRecognizerConfig(paths);
    slots_ = config.batching.stream_slots;
    loader_ = std::thread([this, paths, loadFailed] { load(paths, loadFailed); });
}

LibraryRecognizer::~LibraryRecognizer() {
    if (loader_.joinable()) loader_.join();
}

void LibraryRecognizer::load(engine::EngineModelPaths paths, std::function<void(const std::string&)> loadFailed) {
    try {
        auto recognizer = std::make_unique<korvel::asr::Recognizer>(engine::engineRecognizerConfig(paths));
        recognizer->warmup();
        recognizer_ = std::move(recognizer);
        ready_.store(true);
    } catch (const std::exception& e) {
        loadFailed(e.what());
    }
}

bool LibraryRecognizer::ready() const { return ready_.load(); }

std::unique_ptr<RecognitionStream> LibraryRecognizer::start(const std::string& language) {
    if (!ready_.load()) throw std::runtime_error("the recogniser is still loading");
    // Refused at once: the library would wait up to a minute for a decoder slot.
    if (openStreams_->fetch_add(1) >= slots_) {
        openStreams_->fetch_sub(1);
        throw std::runtime_error("all " + std::to_string(slots_) + " recognition streams are in use");
    }
    try {
        korvel::asr::AsrRequestOptions options;
        options.language = language;
        options.automatic_punctuation = true;
        auto stream = recognizer_->streaming_recognize(options, language, true);
        return std::make_unique<LibraryStream>(std::move(stream), openStreams_);
    } catch (...) {
        openStreams_->fetch_sub(1);
        throw;
    }
}

}  // namespace speech
