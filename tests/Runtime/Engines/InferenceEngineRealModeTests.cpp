// ctest-label: engines
// The inference runtime's real backend in process: a generated CTC folder with the real voice-activity
// model, the phrase-table translator as companion, and the clear refusals without models.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "korvel/wav_reader.h"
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
        EXPECT_EQ(line.rfind("korvel/src/", 0), 0u) << line;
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

// WAV files of several layouts: a format chunk of `tag` (1 PCM, 3 float, 0xFFFE extensible over PCM) and
// a data chunk of `frames` frames of noise, or one whose header claims `claimed` bytes.
struct Layout {
    const char* name;
    uint16_t tag;
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    size_t frames;
    bool dataChunk = true;
    uint32_t claimed = 0;  // when not 0, the data chunk's stated size
};

std::string layoutFile(const Layout& l) {
    std::mt19937 rng(l.rate + l.channels * 7 + l.bits);
    std::uniform_int_distribution<int> byte(0, 255);
    const uint16_t block = uint16_t(l.channels * l.bits / 8);
    std::string data;
    for (size_t i = 0; i < l.frames * block; i += l.bits / 8) {
        if (l.tag == 3) {
            const float v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
            uint32_t bits = 0;
            std::memcpy(&bits, &v, 4);
            data += le(bits, 4);
        } else {
            for (int b = 0; b < l.bits / 8; ++b) data.push_back(char(byte(rng)));
        }
    }
    std::string fmt = le(l.tag, 2) + le(l.channels, 2) + le(l.rate, 4) + le(l.rate * block, 4) + le(block, 2) +
                      le(l.bits, 2);
    if (l.tag == 0xFFFE)
        fmt += le(22, 2) + le(l.bits, 2) + le(0, 4) + le(1, 2) +
               std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    std::string chunks = "fmt " + le(uint32_t(fmt.size()), 4) + fmt + "LIST" + le(3, 4) + "abc" + std::string(1, '\0');
    if (l.dataChunk) chunks += "data" + le(l.claimed ? l.claimed : uint32_t(data.size()), 4) + data;
    return "RIFF" + le(uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// What the speech library's file reader made of the same bytes, as the runtime read uploads before.
struct FileRead {
    bool ok = false;
    std::vector<float> samples;
    int rate = -1;
};

FileRead readAsFile(const Scratch& s, const std::string& bytes) {
    const std::string path = s / "upload.wav";
    std::ofstream(path, std::ios::binary) << bytes;
    FileRead r;
    r.ok = korvel::asr::read_wav_mono_16k(path, r.samples, r.rate);
    return r;
}

// Uploads are read where the request holds them: what comes out, slice by slice, is what the library's
// reader made of the same bytes as a file, and what it refuses is refused as INVALID_AUDIO.
TEST(InferenceEngineRealMode, UploadsDecodeInMemoryAsTheLibrarysReaderReadsTheSameFile) {
    Scratch s;
    const size_t slice = size_t(inference::UploadAudio::kSliceFrames);
    const Layout layouts[] = {
        {"16-bit mono, 8 kHz, several slices and a part", 1, 1, 8000, 16, 2 * slice + 77},
        {"16-bit mono, one slice exactly", 1, 1, 16000, 16, slice},
        {"16-bit stereo, 44.1 kHz", 1, 2, 44100, 16, slice + 1},
        {"24-bit stereo, 48 kHz", 1, 2, 48000, 24, slice + 300},
        {"32-bit float, 3 channels, 22.05 kHz", 3, 3, 22050, 32, 5000},
        {"extensible 16-bit, 6 channels", 0xFFFE, 6, 16000, 16, slice + 5},
        {"no data chunk", 1, 1, 16000, 16, 0, false},
        {"empty data chunk", 1, 1, 16000, 16, 0},
        {"data chunk cut short", 1, 1, 16000, 16, 3000, true, 1'000'000},
        {"a rate the recogniser refuses", 1, 1, 4000, 16, 2000},
        {"8-bit PCM", 1, 1, 8000, 8, 100},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string file = layoutFile(layout);
        const FileRead before = readAsFile(s, file);
        try {
            const inference::UploadAudio audio(file);
            std::vector<float> samples;
            size_t slices = 0;
            audio.forEachSlice([&](const float* mono, size_t frames) {
                EXPECT_LE(frames, slice);
                samples.insert(samples.end(), mono, mono + frames);
                ++slices;
            });
            EXPECT_TRUE(before.ok) << "the reader refused it";
            EXPECT_EQ(audio.frames(), samples.size());
            EXPECT_EQ(audio.sampleRate(), before.rate);
            EXPECT_EQ(samples, before.samples);
            EXPECT_EQ(slices, (samples.size() + slice - 1) / slice);
        } catch (const BackendError& e) {
            EXPECT_FALSE(before.ok) << "the reader read it";
            EXPECT_EQ(e.status(), 400u);
            EXPECT_EQ(e.detail(), "INVALID_AUDIO");
        }
    }
    for (const std::string& bogus : {std::string(), std::string("RIFF....not a wave"), std::string("RIFF\x10\0\0\0WAVEfmt ", 16)}) {
        EXPECT_FALSE(readAsFile(s, bogus).ok);
        EXPECT_EQ(errorOf([&] { inference::UploadAudio{bogus}; }).detail(), "INVALID_AUDIO");
    }
}

// Recognition of an upload at any rate equals the library's recognition of the file read whole, as the
// runtime did before it stopped holding the audio itself.
TEST(InferenceEngineRealMode, RecognitionOfUploadsAtAnyRateEqualsTheWholeFilesAsRead) {
    Scratch s;
    LibraryInferenceBackend backend(LibraryModels{s / "models", s / "phrases.tsv", "", s / "cache"});
    korvel::asr::Recognizer reference(engine::engineRecognizerConfig(engine::resolveModelPaths(s / "models")));
    std::vector<std::string> files;
    for (const uint32_t rate : {8000u, 16000u, 22050u, 44100u, 48000u})
        files.push_back(wav(size_t(rate) * 3 + 77, rate, rate));
    files.push_back(layoutFile({"24-bit stereo", 1, 2, 32000, 24, 32000 * 2 + 5}));
    files.push_back(layoutFile({"no data chunk", 1, 1, 16000, 16, 0, false}));
    for (const std::string& file : files) {
        const FileRead before = readAsFile(s, file);
        SCOPED_TRACE(std::to_string(before.rate) + " Hz, " + std::to_string(before.samples.size()) + " samples");
        ASSERT_TRUE(before.ok);
        korvel::asr::AsrRequestOptions options;
        options.language = "en-US";
        options.automatic_punctuation = true;
        const std::string expected =
            reference.recognize(before.samples.data(), before.samples.size(), options, "en-US", before.rate)
                .alternatives[0]
                .transcript;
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
