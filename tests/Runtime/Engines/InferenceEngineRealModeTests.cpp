// ctest-label: engines
// The inference runtime's real backend in process: a generated CTC folder with the real voice-activity
// model, the phrase-table translator as companion, and the clear refusals without models.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "EngineRecognizerConfig.h"
#include "LibraryInferenceBackend.h"
#include "UploadAudio.h"
#include "korvel/asr/recognizer.h"
#include "korvel/resampler.h"
#include "korvel_nmt_c.h"

namespace {

namespace fs = std::filesystem;
using inference::BackendError;
using inference::LibraryInferenceBackend;
using inference::LibraryModels;

const std::string kModels = VINTRA_TEST_MODELS_DIR;
const std::string kRealVad = VINTRA_FIXTURE_MODELS_DIR "/silero-vad-v6.gguf";

class Scratch {
  public:
    Scratch() : path_(fs::temp_directory_path() / ("inference-real-" + std::to_string(::getpid()))) {
        fs::create_directories(path_ / "models");
        fs::copy_file(kModels + "/ctc.gguf", path_ / "models" / "asr.gguf");
        fs::copy_file(kRealVad, path_ / "models" / "vad.gguf");
        std::ofstream(path_ / "phrases.tsv") << "hello\tfr-FR\tbonjour\n";
        fs::create_directories(path_ / "cache");
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

std::string le(uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

// A 16-bit mono WAV of noise bursts.
std::string wav(size_t samples, unsigned seed, uint32_t rate = 16000) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.25f);
    std::string data;
    for (size_t i = 0; i < samples; ++i) {
        const float v = std::max(-1.0f, std::min(1.0f, d(rng) * std::sin(float(i) * 0.02f)));
        data += le(uint32_t(uint16_t(int16_t(std::lround(v * 32767.0f)))), 2);
    }
    return "RIFF" + le(uint32_t(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
           le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(uint32_t(data.size()), 4) + data;
}

std::vector<float> samplesOf(const std::string& file) {
    std::vector<float> out;
    for (size_t at = 44; at + 1 < file.size(); at += 2) {
        const int16_t v = int16_t(uint16_t(uint8_t(file[at])) | uint16_t(uint8_t(file[at + 1])) << 8);
        out.push_back(float(v) / 32768.0f);
    }
    return out;
}

std::string nmtTranslate(const std::string& table, const std::string& text, const std::string& source,
                         const std::string& target) {
    korvel_nmt_model_options model{sizeof(korvel_nmt_model_options), table.c_str(), 65536};
    korvel_nmt_config config{sizeof(korvel_nmt_config), nullptr, &model, nullptr, nullptr};
    korvel_nmt_translator* t = nullptr;
    EXPECT_EQ(korvel_nmt_create(&config, &t), KORVEL_NMT_OK);
    const char* texts[] = {text.c_str()};
    korvel_nmt_result* r = nullptr;
    EXPECT_EQ(korvel_nmt_translate(t, texts, 1, source.c_str(), target.c_str(), &r), KORVEL_NMT_OK);
    std::string out = korvel_nmt_result_text(r, 0);
    korvel_nmt_result_destroy(r);
    korvel_nmt_destroy(t);
    return out;
}

template <typename F>
BackendError errorOf(F&& f) {
    try {
        f();
    } catch (const BackendError& e) {
        return e;
    }
    return BackendError(0, "(no error)");
}

TEST(InferenceEngineRealMode, RecognitionEqualsTheLibraryAndTranslationTheTranslator) {
    Scratch s;
    LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    EXPECT_NO_THROW(backend.warmup("English", "French"));

    korvel::asr::Recognizer reference(engine::engineRecognizerConfig(engine::resolveModelPaths(s / "models")));
    auto expected = [&](const std::string& file) {
        korvel::asr::AsrRequestOptions options;
        options.language = "en-US";
        options.automatic_punctuation = true;
        const std::vector<float> a = samplesOf(file);
        return reference.recognize(a.data(), a.size(), options, "en-US", 16000).alternatives[0].transcript;
    };
    std::vector<std::string> files;
    for (unsigned i = 0; i < 8; ++i) files.push_back(wav(16000 * (2 + i % 3), 70 + i));
    const std::string text = expected(files[0]);
    const inference::AsrResult r = backend.recognize(files[0], "English", "French");
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.translation, text.empty() ? std::string() : nmtTranslate(s / "phrases.tsv", text, "en-US", "fr-FR"));
    EXPECT_EQ(backend.recognize(files[0], "English", "English").translation, text);
    EXPECT_TRUE(fs::is_empty(s / "cache")) << "uploads are read where they arrived";

    std::vector<std::future<std::string>> together;
    for (const std::string& f : files)
        together.push_back(std::async(std::launch::async, [&backend, &f] { return backend.recognize(f, "English", "French").text; }));
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(together[i].get(), expected(files[i])) << i;

    EXPECT_EQ(backend.translate("hello", "French"), nmtTranslate(s / "phrases.tsv", "hello", "", "fr-FR"));
    const BackendError bogus = errorOf([&] { backend.recognize("RIFF....not a wave", "English", "French"); });
    EXPECT_EQ(bogus.status(), 400u);
    EXPECT_EQ(bogus.detail(), "INVALID_AUDIO");
}

// What the process writes to its standard error while alive: the engine's log.
class StandardErrorCapture {
  public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(2)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~StandardErrorCapture() {
        restore();
        std::fclose(file_);
    }
    std::vector<std::string> lines() {
        restore();
        std::rewind(file_);
        std::vector<std::string> out;
        char line[4096];
        while (std::fgets(line, sizeof line, file_)) out.emplace_back(line);
        return out;
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE* file_;
    int saved_;
};

// The speech library's lines name their place in the sources ("file:line:<tag> text"): relative to the
// checkout, wherever it was built from.
TEST(InferenceEngineRealMode, LogLinesNameSourcesRelativeToTheCheckout) {
    Scratch s;
    LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    StandardErrorCapture capture;
    backend.warmup("English", "French");
    const std::vector<std::string> lines = capture.lines();
    int located = 0;
    for (const std::string& line : lines) {
        const size_t place = line.find(".cpp:");
        if (place == std::string::npos) continue;
        ++located;
        EXPECT_NE(line[0], '/') << line;
        EXPECT_NE(line.rfind("../", 0), 0u) << line;
        EXPECT_EQ(line.find(VINTRA_SOURCE_ROOT), std::string::npos) << line;
    }
    EXPECT_GT(located, 0) << "loading logs where it is in the sources";
}

// A cache folder that does not exist yet is made, private, with the folders above it; one that cannot be
// a folder is refused when the backend is built, before anything is served.
TEST(InferenceEngineRealMode, TheCacheFolderIsMadeOrRefusedAtStart) {
    Scratch s;
    std::ofstream(s / "a-file") << "x";
    struct Case {
        const char* name;
        std::string folder;
        std::string refusal;  // empty: usable
    };
    const Case cases[] = {
        {"missing", s / "new-cache", ""},
        {"missing with its parent", s / "parent/new-cache", ""},
        {"missing, written with a trailing slash", s / "slashed/", ""},
        {"existing", s / "cache", ""},
        {"a file", s / "a-file", "cannot use the cache folder " + (s / "a-file") + ": it is not a folder"},
        {"under a file", s / "a-file/cache", "cannot use the cache folder " + (s / "a-file/cache") + ": Not a directory"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (!test.refusal.empty()) {
            try {
                LibraryInferenceBackend refused(LibraryModels{s / "models", s / "phrases.tsv", "", test.folder});
                ADD_FAILURE() << "the backend was built";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), test.refusal);
            }
            continue;
        }
        LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", test.folder});
        EXPECT_TRUE(fs::is_directory(test.folder));
        // Loading the model takes a while; one recognition shows the upload file finds its folder.
        if (&test == &cases[1]) {
            EXPECT_NO_THROW(backend.recognize(wav(16000, 3), "English", "French"));
        }
        if (std::string(test.name) != "existing") {
            EXPECT_EQ(fs::status(test.folder).permissions() & fs::perms::all, fs::perms::owner_all);
        }
    }
}

// The translator takes texts up to its unit (64 KiB); a longer one is the request's fault and answered so,
// with the translator's own text.
TEST(InferenceEngineRealMode, TextsOverTheTranslatorsUnitAreRefusedAsTooLarge) {
    Scratch s;
    LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    constexpr size_t kUnit = 65536;
    std::string words;
    while (words.size() < kUnit + 1) words += "hello ";
    std::string accented;
    while (accented.size() < kUnit + 1) accented += "\xC3\xA9t\xC3\xA9 ";
    const std::string cases[] = {std::string(kUnit + 1, 'a'), words.substr(0, kUnit + 1), accented,
                                 std::string(200'000, ' ')};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 12) + "... of " + std::to_string(text.size()) + " bytes");
        const BackendError e = errorOf([&] { backend.translate(text, "French"); });
        EXPECT_EQ(e.status(), 413u);
        EXPECT_EQ(e.detail(), "input text longer than max_input_bytes");
    }
    const std::string atTheUnit = words.substr(0, kUnit);
    EXPECT_EQ(backend.translate(atTheUnit, "French"), nmtTranslate(s / "phrases.tsv", atTheUnit, "", "fr-FR"));
}

// An upload is read where the request holds it and taken to the model's rate slice by slice: the audio
// and the recognition are those of the library resampling the whole file at once.
TEST(InferenceEngineRealMode, UploadsAtAnyRateAreTakenToTheModelsRateAsAWhole) {
    Scratch s;
    LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    korvel::asr::Recognizer reference(engine::engineRecognizerConfig(engine::resolveModelPaths(s / "models")));
    for (const uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const std::string file = wav(size_t(rate) * 3 + 77, rate, rate);  // not a whole number of slices
        const std::vector<float> mono = samplesOf(file);
        std::vector<float> whole;
        if (rate == 16000) {
            whole = mono;
        } else {
            korvel::audio::AudioResampler resampler(int(rate), 16000);
            resampler.process(mono.data(), mono.size(), &whole);
            resampler.finish(&whole);
        }
        const inference::UploadAudio decoded = inference::decodeUpload(file, 16000);
        EXPECT_EQ(decoded.sampleRate, 16000);
        EXPECT_EQ(decoded.samples, whole);
        EXPECT_EQ(decoded.samples.capacity(), decoded.samples.size()) << "the copy is made at its size";

        korvel::asr::AsrRequestOptions options;
        options.language = "en-US";
        options.automatic_punctuation = true;
        const std::string expected =
            reference.recognize(mono.data(), mono.size(), options, "en-US", int(rate)).alternatives[0].transcript;
        EXPECT_EQ(backend.recognize(file, "English", "English").text, expected);
    }
    const BackendError slow = errorOf([&] { backend.recognize(wav(4000, 5, 4000), "English", "French"); });
    EXPECT_EQ(slow.status(), 400u);
    EXPECT_EQ(slow.detail(), "input sample rate must be between 8000 and 96000 Hz");
}

TEST(InferenceEngineRealMode, MissingModelsAreRefusedWithTheirTexts) {
    Scratch s;
    LibraryInferenceBackend plain(LibraryModels{s / "models", "", "", s / "cache"});
    const BackendError noCompanion = errorOf([&] { plain.recognize(wav(16000, 1), "English", "French"); });
    EXPECT_EQ(noCompanion.status(), 503u);
    EXPECT_EQ(noCompanion.detail(), "no translation model: start the inference runtime with --companion-model");
    const BackendError noTranslator = errorOf([&] { plain.translate("hello", "French"); });
    EXPECT_EQ(noTranslator.status(), 503u);
    EXPECT_EQ(noTranslator.detail(),
              "no translation model: start the inference runtime with --partial-translation-model or --companion-model");
    const std::string summary = "no summary model: this inference runtime has no language model for summaries";
    EXPECT_EQ(errorOf([&] { plain.digest({}); }).detail(), summary);
    EXPECT_EQ(errorOf([&] { plain.summarize({}); }).status(), 503u);

    LibraryInferenceBackend broken(LibraryModels{kModels + "/broken-geometry.gguf", s / "phrases.tsv", "", ""});
    for (int attempt = 0; attempt < 2; ++attempt) {  // a failed warm-up is tried again
        const BackendError e = errorOf([&] { broken.warmup("", ""); });
        EXPECT_EQ(e.status(), 503u);
        EXPECT_FALSE(e.detail().empty());
    }
    EXPECT_EQ(errorOf([&] { broken.recognize(wav(16000, 2), "English", "French"); }).status(), 503u);
}

}  // namespace
