#include "Captions/TranslationStreamer.h"

namespace {

class InferenceTranslationStreamer final : public TranslationStreamer {
  public:
    explicit InferenceTranslationStreamer(const QString& address) : client_(address) {}

    std::shared_ptr<InferenceCall> translateStream(const QString& text, LectureLanguage target,
                                                   std::function<void(TranslationUpdate)> update,
                                                   std::function<void(std::exception_ptr)> ended) override {
        return client_.translateStream(text, target, std::move(update), std::move(ended));
    }

  private:
    InferenceClient client_;
};

}  // namespace

TranslationStreamerFactory inferenceTranslationStreamers() {
    return [](const QString& address) -> std::unique_ptr<TranslationStreamer> {
        return std::make_unique<InferenceTranslationStreamer>(address);
    };
}
