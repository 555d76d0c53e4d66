#include "LibraryInferenceBackend.h"

#include <dlfcn.h>

#include <stdexcept>

#include "CacheFolder.h"
#include "Contracts/RecognizerLanguageTable.h"
#include "UploadAudio.h"
#include "korvel/asr/recognizer.h"
#include "korvel_nmt_c.h"

namespace inference {

namespace {

constexpr char kNoCompanion[] = "no translation model: start the inference runtime with --companion-model";
constexpr char kNoTranslator[] =
    "no translation model: start the inference runtime with --partial-translation-model or --companion-model";
constexpr char kNoSummaryModel[] = "no summary model: this inference runtime has no language model for summaries";
// Large enough that a whole finished segment is one unit for the translator.
constexpr int32_t kTranslatorUnitBytes = 65536;

std::string codeOf(const std::string& rawValue) {
    auto code = recognizerCodeForRawValue(rawValue);
    return code ? std::string(*code) : std::string("auto");
}

}  // namespace

// The translation interface, loaded by name through the engine's RUNPATH.
class NmtLibrary {
  public:
    NmtLibrary() {
        handle_ = ::dlopen("libkorvel_nmt_c.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle_) throw std::runtime_error(std::string("cannot load libkorvel_nmt_c.so: ") + ::dlerror());
        resolve(create, "korvel_nmt_create");
        resolve(destroy, "korvel_nmt_destroy");
        resolve(translate, "korvel_nmt_translate");
        resolve(resultCount, "korvel_nmt_result_count");
        resolve(resultText, "korvel_nmt_result_text");
        resolve(resultDestroy, "korvel_nmt_result_destroy");
        resolve(lastError, "korvel_nmt_last_error");
    }
    ~NmtLibrary() { ::dlclose(handle_); }
    NmtLibrary(const NmtLibrary&) = delete;
    NmtLibrary& operator=(const NmtLibrary&) = delete;

    decltype(&korvel_nmt_create) create = nullptr;
    decltype(&korvel_nmt_destroy) destroy = nullptr;
    decltype(&korvel_nmt_translate) translate = nullptr;
    decltype(&korvel_nmt_result_count) resultCount = nullptr;
    decltype(&korvel_nmt_result_text) resultText = nullptr;
    decltype(&korvel_nmt_result_destroy) resultDestroy = nullptr;
    decltype(&korvel_nmt_last_error) lastError = nullptr;

  private:
    template <typename F>
    void resolve(F& function, const char* name) {
        function = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!function) {
            ::dlclose(handle_);
            throw std::runtime_error(std::string("libkorvel_nmt_c.so lacks ") + name);
        }
    }
    void* handle_ = nullptr;
};

class Translator {
  public:
    Translator(std::shared_ptr<NmtLibrary> library, const std::string& path) : library_(std::move(library)) {
        korvel_nmt_model_options model{sizeof(korvel_nmt_model_options), path.c_str(), kTranslatorUnitBytes};
        korvel_nmt_config config{sizeof(korvel_nmt_config), nullptr, &model, nullptr, nullptr};
        if (library_->create(&config, &translator_) != KORVEL_NMT_OK)
            throw std::runtime_error(std::string("translation model ") + path + ": " + library_->lastError());
    }
    ~Translator() { library_->destroy(translator_); }
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    std::string translate(const std::string& text, const std::string& source, const std::string& target) const {
        const char* texts[] = {text.c_str()};
        korvel_nmt_result* result = nullptr;
        const int status = library_->translate(translator_, texts, 1, source.c_str(), target.c_str(), &result);
        if (status == KORVEL_NMT_INVALID_ARGUMENT) {
            // The request, not the runtime, is at fault: a text over the translator's unit most of all.
            throw BackendError(text.size() > size_t(kTranslatorUnitBytes) ? 413 : 400, library_->lastError());
        }
        if (status != KORVEL_NMT_OK) throw BackendError(500, library_->lastError());
        std::string out;
        if (library_->resultCount(result) > 0) {
            const char* translated = library_->resultText(result, 0);
            out = translated ? translated : "";
        }
        library_->resultDestroy(result);
        return out;
    }

  private:
    std::shared_ptr<NmtLibrary> library_;
    korvel_nmt_translator* translator_ = nullptr;
};

LibraryInferenceBackend::LibraryInferenceBackend(LibraryModels models) : models_(std::move(models)) {
    if (!models_.cacheDir.empty()) prepareCacheFolder(models_.cacheDir);
}

LibraryInferenceBackend::~LibraryInferenceBackend() = default;

void LibraryInferenceBackend::ensureLoaded() {
    std::lock_guard<std::mutex> lock(loadLock_);
    if (loaded_) return;
    try {
        auto recognizer =
            std::make_unique<korvel::asr::Recognizer>(engine::engineRecognizerConfig(engine::resolveModelPaths(models_.model)));
        recognizer->warmup();
        std::shared_ptr<NmtLibrary> nmt;
        std::shared_ptr<Translator> companion, partial;
        if (!models_.companionModel.empty() || !models_.partialTranslationModel.empty()) {
            nmt = std::make_shared<NmtLibrary>();
            if (!models_.companionModel.empty()) companion = std::make_shared<Translator>(nmt, models_.companionModel);
            partial = models_.partialTranslationModel.empty()
                          ? companion
                          : std::make_shared<Translator>(nmt, models_.partialTranslationModel);
        }
        recognizer_ = std::move(recognizer);
        nmt_ = std::move(nmt);
        companion_ = std::move(companion);
        partial_ = std::move(partial);
        loaded_ = true;
    } catch (const BackendError&) {
        throw;
    } catch (const std::exception& e) {
        throw BackendError(503, e.what());
    }
}

void LibraryInferenceBackend::warmup(const std::string&, const std::string&) { ensureLoaded(); }

AsrResult LibraryInferenceBackend::recognize(std::string_view wav, const std::string& sourceLanguage,
                                             const std::string& targetLanguage) {
    ensureLoaded();
    // Refused before any recognition: without a translator the record could not be completed.
    if (!companion_) throw BackendError(503, kNoCompanion);
    const UploadAudio audio(wav);
    const std::string source = codeOf(sourceLanguage);
    const std::string target = codeOf(targetLanguage);
    korvel::asr::AsrRequestOptions options;
    options.language = source;
    options.automatic_punctuation = true;
    korvel::asr::Result result;
    try {
        result = recognizer_->recognize_in_pieces(
            size_t(audio.frames()), audio.sampleRate(), options, source, [&](korvel::asr::RecognitionStream& stream) {
                audio.forEachSlice([&](const float* mono, size_t frames) { stream.push(mono, frames, audio.sampleRate()); });
            });
    } catch (const std::invalid_argument& e) {
        throw BackendError(400, e.what());
    } catch (const std::exception& e) {
        throw BackendError(500, e.what());
    }
    AsrResult out;
    out.text = result.alternatives.empty() ? std::string() : result.alternatives[0].transcript;
    if (out.text.empty()) return out;
    if (target == source && source != "auto") {
        out.translation = out.text;
        return out;
    }
    out.translation = companion_->translate(out.text, source == "auto" ? std::string() : source, target);
    return out;
}

std::string LibraryInferenceBackend::translate(const std::string& text, const std::string& targetLanguage) {
    ensureLoaded();
    if (!partial_) throw BackendError(503, kNoTranslator);
    if (text.empty()) return text;
    return partial_->translate(text, std::string(), codeOf(targetLanguage));
}

std::string LibraryInferenceBackend::digest(const SummaryRequest&) { throw BackendError(503, kNoSummaryModel); }

nlohmann::json LibraryInferenceBackend::summarize(const SummaryRequest&) { throw BackendError(503, kNoSummaryModel); }

}  // namespace inference
