// The real inference backend: recognition on the speech library and translation through the dlopen'd
// translation interface (libkorvel_nmt_c). Summaries need a language model, which this runtime has not.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "EngineRecognizerConfig.h"
#include "InferenceBackend.h"

namespace korvel::asr {
class Recognizer;
}

namespace inference {

struct LibraryModels {
    std::string model;  // a GGUF file, or a folder with "asr.gguf" and optionally "vad.gguf", "pnc.gguf"
    std::string companionModel;
    std::string partialTranslationModel;
    std::string cacheDir;  // the private working folder (see CacheFolder.h); empty: none
};

class NmtLibrary;
class Translator;

class LibraryInferenceBackend final : public InferenceBackend {
  public:
    // Prepares the cache folder (see prepareCacheFolder); throws std::runtime_error when it is unusable.
    explicit LibraryInferenceBackend(LibraryModels models);
    ~LibraryInferenceBackend() override;

    void warmup(const std::string& sourceLanguage, const std::string& targetLanguage) override;
    AsrResult recognize(std::string_view wav, const std::string& sourceLanguage,
                        const std::string& targetLanguage) override;
    std::string translate(const std::string& text, const std::string& targetLanguage) override;
    std::string digest(const SummaryRequest& request) override;
    nlohmann::json summarize(const SummaryRequest& request) override;

  private:
    // Loads everything once; a failure leaves nothing loaded, so the next call tries again.
    void ensureLoaded();

    LibraryModels models_;
    std::mutex loadLock_;
    bool loaded_ = false;
    std::unique_ptr<korvel::asr::Recognizer> recognizer_;
    std::shared_ptr<NmtLibrary> nmt_;
    std::shared_ptr<Translator> companion_;
    std::shared_ptr<Translator> partial_;
};

}  // namespace inference
