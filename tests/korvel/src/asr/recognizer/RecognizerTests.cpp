// ctest-label: asr
// The recognizer front: construction checks, the runner each request gets, whole-buffer recognition
// alone and concurrent, as many streams as slots, languages, status lines and warm-up with its batch
// round.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ModelFiles.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/asr_runner.h"
#include "auxiliary_models.h"
#include "korvel/asr/recognizer.h"

namespace korvel::asr {

class RecognizerTestAccess {
  public:
    static void force_gpu_switch(Recognizer& r) { r.force_gpu_switch_ = true; }
    static void backend_name(Recognizer& r, std::string name) { r.backend_name_override_ = std::move(name); }
    static void thread_starter(Recognizer& r, std::function<std::thread(std::function<void()>)> f) {
        r.thread_starter_ = std::move(f);
    }
    static void runner_factory(Recognizer& r, std::function<std::unique_ptr<AsrRunner>()> f) {
        r.runner_factory_ = std::move(f);
    }
    static RnntModel* rnnt(Recognizer& r) { return dynamic_cast<RnntModel*>(r.model_.get()); }
};

}  // namespace korvel::asr

namespace {

using namespace korvel::asr;
namespace tm = korvel::testmodels;
using Access = RecognizerTestAccess;
using korvel_test::kGeneratedModels;

RecognizerConfig config_for(const std::string& model) {
    RecognizerConfig c;
    c.model_path = model;
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;
    c.postproc.executor_threads = 1;
    c.postproc.executor_queue_capacity = 16;
    return c;
}

std::vector<float> noise(size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> out(n);
    for (float& v : out) v = d(rng);
    return out;
}

int thread_count() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

std::string construction_error(const RecognizerConfig& c) {
    try {
        Recognizer r(c);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(constructed)";
}

class QuietRunnerForTarget : public AsrRunner {
  public:
    void feed_audio(const float*, size_t) override {}
    StreamingUpdate step() override { throw std::runtime_error("runner broke"); }
    StreamingUpdate finalize() override { return {}; }
    void reset() override {}
    void set_request_options(const AsrRequestOptions&) override {}
};

TEST(Recognizer, ConstructionRefusesWhatNoStreamCouldServe) {
    korvel_test::ModelDir dir;
    const std::string vad8k = dir.metadata_only("vad8k.gguf", [](tm::GgufModelWriter& w) {
        tm::WeightSource src(3);
        tm::fill_vad_model(w, src);
        w.set_u32("vad.sample_rate", 8000);
    });
    const std::string diar8k = dir.metadata_only("diar8k.gguf", [](tm::GgufModelWriter& w) {
        tm::WeightSource src(4);
        tm::fill_sortformer_model(w, src, tm::small_sortformer());
        w.set_u32("sortformer.preprocessor.sample_rate", 8000);
    });
    struct Row {
        const char* what;
        std::function<void(RecognizerConfig&)> tweak;
        std::string model;
        std::string text;
    };
    const std::string geometry = "invalid streaming geometry: chunk_size must be > 0 and paddings must be >= 0";
    const Row rows[] = {
        {"negative chunk, transducer", [](RecognizerConfig& c) { c.chunk_size = -1.0f; }, "rnnt.gguf", geometry},
        {"negative padding", [](RecognizerConfig& c) { c.left_padding = -0.5f; }, "ctc.gguf", geometry},
        {"1 ms chunks, CTC", [](RecognizerConfig& c) { c.chunk_size = 0.001f; }, "ctc.gguf",
         "invalid streaming geometry: chunk_size must cover at least one encoder frame"},
        {"unknown preset, no diarizer", [](RecognizerConfig& c) { c.diar_preset = "fast"; }, "ctc.gguf",
         "unknown diarizer geometry preset 'fast' (expected streaming | offline)"},
        {"VAD at 8 kHz",
         [&](RecognizerConfig& c) {
             c.vad_model_path = vad8k;
             c.vad_masker.enabled = true;
         },
         "ctc.gguf", "voice-activity model runs at 8000 Hz but the recognition model at 16000 Hz"},
        {"diarizer at 8 kHz", [&](RecognizerConfig& c) { c.diar_model_path = diar8k; }, "ctc.gguf",
         "diarization model runs at 8000 Hz but the recognition model at 16000 Hz"},
        {"cache window beyond the positional table", [](RecognizerConfig& c) { c.rnnt_right_context = 600; },
         "rnnt-cache.gguf", ""},
    };
    const int threads_before = thread_count();
    for (const Row& r : rows) {
        RecognizerConfig c = config_for(kGeneratedModels + "/" + r.model);
        r.tweak(c);
        const std::string error = construction_error(c);
        if (r.text.empty())
            EXPECT_THAT(error, ::testing::HasSubstr("exceeds the positional-encoding limit of 512")) << r.what;
        else
            EXPECT_EQ(error, r.text) << r.what;
    }
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(Recognizer, RefusedStreamsSayWhy) {
    {
        Recognizer r(config_for(kGeneratedModels + "/rnnt.gguf"));
        try {
            (void)r.streaming_recognize({}, "en-US", false);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "this transducer encoder is offline-only and cannot serve StreamingRecognize");
        }
    }
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.decoder.kind = 1;
    Recognizer r(c);
    try {
        (void)r.streaming_recognize({}, "en-US", false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flashlight decoder requires KORVEL_WITH_FLASHLIGHT=ON");
    }
}

// Which runner served a request shows in the mode line, printed once per mode.
std::string mode_of(Recognizer& r, size_t samples) {
    const std::vector<float> a = noise(samples);
    ::testing::internal::CaptureStderr();
    (void)r.recognize(a.data(), a.size(), {}, "en-US", 16000);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (err.find("mode=streaming") != std::string::npos) return "streaming";
    if (err.find("mode=offline") != std::string::npos) return "offline";
    return "?";
}

TEST(Recognizer, RunnerChoiceFollowsHeadStreamingSupportAndThePositionLimit) {
    korvel_test::ModelDir dir;
    auto small_table = [](tm::AsrModelRecipe& r, tm::GgufModelWriter&) { r.encoder.pos_emb_max_len = 100; };
    struct Row {
        const char* what;
        std::string model;
        const char* backend;
        size_t samples;
        const char* mode;
    };
    const std::string ctc = dir.ctc_model("ctc-short.gguf", small_table);
    const std::string rnnt = dir.transducer_model("rnnt-short.gguf", {}, false, {}, small_table);
    const std::string cache = dir.transducer_model("cache-short.gguf", {}, true, {}, small_table);
    const Row rows[] = {
        {"CTC within the table", ctc, "", 16000 * 2, "offline"},
        {"CTC beyond the table", ctc, "", 16000 * 12, "streaming"},
        {"offline-only transducer beyond the table", rnnt, "", 16000 * 12, "offline"},
        {"cache-aware transducer beyond the table", cache, "", 16000 * 12, "streaming"},
        {"cache-aware transducer, short", cache, "", 16000 * 2, "streaming"},
        {"cache-aware transducer on Vulkan, short", cache, "Vulkan0", 16000 * 2, "streaming"},
        {"offline-only transducer on Vulkan, short", rnnt, "Vulkan0", 16000 * 2, "offline"},
        {"CTC on Vulkan, short", ctc, "Vulkan0", 16000 * 2, "offline"},
    };
    for (const Row& row : rows) {
        RecognizerConfig c = config_for(row.model);
        c.rnnt_right_context = 13;
        c.log_mode = true;
        ::testing::internal::CaptureStderr();
        Recognizer r(c);
        (void)::testing::internal::GetCapturedStderr();
        Access::backend_name(r, row.backend);
        EXPECT_EQ(mode_of(r, row.samples), row.mode) << row.what;
    }
}

TEST(Recognizer, WholeBuffersEmptyRepeatedAndConcurrent) {
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.batching = BatchingConfig{true, 16, 5000, 2048, 20000, 16, 0};
    Recognizer r(c);
    const Result empty = r.recognize(nullptr, 0, {}, "en-US", 0);
    EXPECT_TRUE(empty.is_final);
    ASSERT_EQ(empty.alternatives.size(), 1u);
    EXPECT_EQ(empty.alternatives[0].transcript, "");

    std::vector<std::vector<float>> audio;
    std::vector<std::string> alone;
    for (unsigned i = 0; i < 8; ++i) {
        audio.push_back(noise(16000 + 4000 * i, 10 + i));
        alone.push_back(r.recognize(audio[i].data(), audio[i].size(), {}, "en-US", 16000).alternatives[0].transcript);
    }
    EXPECT_EQ(r.recognize(audio[0].data(), audio[0].size(), {}, "en-US", 16000).alternatives[0].transcript, alone[0]);
    std::vector<std::string> together(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            together[i] = r.recognize(audio[i].data(), audio[i].size(), {}, "en-US", 16000).alternatives[0].transcript;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(together, alone);
    EXPECT_EQ(batch_cohort_target(), 0);
}

// Counts what the recognizer reserves and feeds; recognises nothing.
class CountingRunner : public AsrRunner {
  public:
    CountingRunner(size_t& reserved, size_t& fed) : reserved_(reserved), fed_(fed) {}
    void feed_audio(const float*, size_t n) override { fed_ += n; }
    void reserve_audio(size_t n) override { reserved_ = n; }
    StreamingUpdate step() override { return {}; }
    StreamingUpdate finalize() override { return {}; }
    void reset() override {}
    void set_request_options(const AsrRequestOptions&) override {}

  private:
    size_t& reserved_;
    size_t& fed_;
};

// A recording pushed in pieces is recognised as the same samples in one buffer, on the offline runner and
// on the streaming one that takes over beyond the positional table, at the model's rate and at others; the
// runner is told ahead exactly how many samples it will be fed.
TEST(Recognizer, RecordingsInPiecesEqualOneBufferAndTheRunnerKnowsTheirLengthAhead) {
    korvel_test::ModelDir dir;
    const std::string ctc = dir.ctc_model("ctc-short.gguf", [](tm::AsrModelRecipe& r, tm::GgufModelWriter&) {
        r.encoder.pos_emb_max_len = 100;
    });
    Recognizer r(config_for(ctc));
    std::mt19937 rng(8);
    std::uniform_int_distribution<size_t> size(1, 20000);
    struct Row {
        int rate;
        double seconds;  // 2 s stay offline, 12 s go to the streaming runner
    };
    for (const Row row : {Row{16000, 2}, Row{0, 2}, Row{8000, 2}, Row{44100, 2}, Row{16000, 12}, Row{22050, 12}}) {
        SCOPED_TRACE(std::to_string(row.rate) + " Hz, " + std::to_string(row.seconds) + " s");
        const int rate = row.rate == 0 ? 16000 : row.rate;
        const std::vector<float> audio = noise(size_t(row.seconds * rate) + 37, unsigned(rate));
        const std::string whole = r.recognize(audio.data(), audio.size(), {}, "en-US", row.rate).alternatives[0].transcript;
        const Result pieces = r.recognize_in_pieces(audio.size(), row.rate, {}, "en-US", [&](RecognitionStream& s) {
            for (size_t at = 0; at < audio.size();) {
                const size_t n = std::min(size(rng), audio.size() - at);
                s.push(audio.data() + at, n, row.rate);
                at += n;
            }
        });
        ASSERT_EQ(pieces.alternatives.size(), 1u);
        EXPECT_EQ(pieces.alternatives[0].transcript, whole);
    }

    size_t reserved = 0, fed = 0;
    Access::runner_factory(r, [&] { return std::make_unique<CountingRunner>(reserved, fed); });
    for (const int rate : {16000, 8000, 11025, 22050, 44100, 48000, 96000}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        reserved = fed = 0;
        const std::vector<float> audio = noise(size_t(rate) * 12 + 1, 3);
        (void)r.recognize_in_pieces(audio.size(), rate, {}, "en-US", [&](RecognitionStream& s) {
            for (size_t at = 0; at < audio.size(); at += 4099)
                s.push(audio.data() + at, std::min<size_t>(4099, audio.size() - at), rate);
        });
        EXPECT_EQ(reserved, fed);
        EXPECT_GT(fed, 0u);
    }
}

// Finals of a stream fed `audio` in the given piece sizes (cycled), at `rate`.
std::vector<std::string> stream_finals(Recognizer& r, const std::vector<float>& audio, int rate,
                                       const std::vector<size_t>& pieces, bool cohort) {
    auto s = r.streaming_recognize({}, "en-US", cohort);
    std::vector<std::string> finals;
    size_t k = 0;
    for (size_t at = 0; at < audio.size();) {
        const size_t n = std::min(pieces[k++ % pieces.size()], audio.size() - at);
        s->push(audio.data() + at, n, rate);
        at += n;
        while (auto res = s->next())
            if (res->is_final) finals.push_back(res->alternatives[0].transcript);
    }
    finals.push_back(s->finish().alternatives[0].transcript);
    return finals;
}

TEST(Recognizer, StreamsAtAnotherRateInRandomPiecesEqualOnePiece) {
    Recognizer r(config_for(kGeneratedModels + "/ctc.gguf"));
    const std::vector<float> audio = noise(48000 * 6, 21);
    std::mt19937 rng(4);
    std::uniform_int_distribution<size_t> size(1, 9000);
    std::vector<size_t> random_pieces(64);
    for (size_t& p : random_pieces) p = size(rng);
    EXPECT_EQ(stream_finals(r, audio, 48000, random_pieces, false), stream_finals(r, audio, 48000, {audio.size()}, false));
}

TEST(Recognizer, CohortStreamsOnEightThreadsEqualAloneAndRestoreTheBatchTarget) {
    for (const char* model : {"ctc.gguf", "rnnt-cache.gguf"}) {
        RecognizerConfig c = config_for(kGeneratedModels + "/" + model);
        c.batching = BatchingConfig{true, 8, 5000, 2048, 20000, 16, 0};
        Recognizer r(c);
        std::vector<std::vector<float>> audio;
        std::vector<std::vector<std::string>> alone;
        for (unsigned i = 0; i < 8; ++i) {
            audio.push_back(noise(16000 * 3 + 1600 * i, 30 + i));
            alone.push_back(stream_finals(r, audio[i], 16000, {1600}, true));
        }
        std::vector<std::vector<std::string>> together(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < 8; ++i)
            threads.emplace_back([&, i] { together[i] = stream_finals(r, audio[i], 16000, {1600}, true); });
        for (auto& t : threads) t.join();
        EXPECT_EQ(together, alone) << model;
    }
    // A runner that throws leaves the caller's batch target as it was.
    Recognizer r(config_for(kGeneratedModels + "/ctc.gguf"));
    RecognitionStream s(&r, std::make_unique<QuietRunnerForTarget>(), {}, true);
    set_batch_cohort_target(7);
    EXPECT_THROW((void)s.next(), std::runtime_error);
    EXPECT_EQ(batch_cohort_target(), 7);
    set_batch_cohort_target(0);
}

TEST(Recognizer, AsManyStreamsAsSlotsEndUtterancesWithoutWaitingForASlot) {
    // After the warm-up and its batch round every open stream holds one predictor-state slot, and an
    // utterance end gives it back before taking the next: with as many streams as slots no stream ever
    // waits for one, and one that would (a slot held by something else) fails at once here.
    constexpr int kSlots = 4, kPieces = 30, kEvery = 6;
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batching on" : "batching off");
        RecognizerConfig c = config_for(kGeneratedModels + "/rnnt-cache.gguf");
        c.batching = batched ? BatchingConfig{true, kSlots, 5000, 2048, 20000, kSlots, 0}
                             : BatchingConfig{false, 1, 0, 2048, 0, kSlots, 0};
        Recognizer r(c);
        ASSERT_EQ(Access::rnnt(r)->slot_count(), kSlots);
        Access::rnnt(r)->set_slot_wait_for_testing(std::chrono::milliseconds(50));
        Access::force_gpu_switch(r);
        ASSERT_NO_THROW(r.warmup());
        std::vector<std::string> errors(kSlots);
        std::vector<int> finals(kSlots, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kSlots; ++i) {
            threads.emplace_back([&, i] {
                try {
                    auto s = r.streaming_recognize({}, "en-US", true);
                    const std::vector<float> audio = noise(1600 * kPieces, 60 + unsigned(i));
                    for (int k = 0; k < kPieces; ++k) {
                        s->push(audio.data() + size_t(k) * 1600, 1600, 16000);
                        if (k % kEvery == kEvery - 1) s->force_endpoint();
                        while (auto res = s->next())
                            if (res->is_final) ++finals[size_t(i)];
                    }
                    (void)s->finish();
                } catch (const std::exception& e) {
                    errors[size_t(i)] = e.what();
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(errors, std::vector<std::string>(kSlots));
        EXPECT_EQ(finals, std::vector<int>(kSlots, kPieces / kEvery));
    }
}

TEST(Recognizer, SupportedLanguagesAreEnUsOrTheSortedPromptKeys) {
    Recognizer plain(config_for(kGeneratedModels + "/ctc.gguf"));
    EXPECT_EQ(plain.supported_languages(), std::vector<std::string>{"en-US"});
    korvel_test::ModelDir dir;
    Recognizer prompted(config_for(dir.transducer_model("prompted.gguf", {}, false, {"fr-FR:0", "de-DE:1", "en-US:2"})));
    EXPECT_EQ(prompted.supported_languages(), (std::vector<std::string>{"de-DE", "en-US", "fr-FR"}));
}

TEST(Recognizer, StatusLinesOnlyInLogModeAndEachModeLineOnce) {
    const std::vector<float> a = noise(16000);
    for (bool log_mode : {false, true}) {
        RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
        c.log_mode = log_mode;
        ::testing::internal::CaptureStderr();
        {
            Recognizer r(c);
            for (int i = 0; i < 2; ++i) {
                (void)r.recognize(a.data(), a.size(), {}, "en-US", 16000);
                auto s = r.streaming_recognize({}, "en-US", false);
                s->push(a.data(), a.size(), 16000);
                (void)s->finish();
            }
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        auto count = [&](const std::string& needle) {
            int n = 0;
            for (size_t p = err.find(needle); p != std::string::npos; p = err.find(needle, p + 1)) ++n;
            return n;
        };
        if (!log_mode) {
            EXPECT_EQ(count("[asr]"), 0) << err;
            continue;
        }
        EXPECT_EQ(count("[asr] model=test-ctc head=ctc backend="), 1) << err;
        EXPECT_EQ(count("[asr] mode=offline head=ctc attention=full-context\n"), 1) << err;
        EXPECT_EQ(count("[asr] mode=streaming head=ctc chunk=1.00s left=2.00s right=0.50s window=3.50s\n"), 1) << err;
    }
}

TEST(Recognizer, WarmupOnEveryModelKind) {
    for (const char* model : {"ctc.gguf", "ctc-legacy.gguf", "ctc-punct.gguf", "rnnt.gguf", "tdt.gguf",
                              "rnnt-cache.gguf", "rnnt-prompt.gguf"}) {
        RecognizerConfig c = config_for(kGeneratedModels + "/" + model);
        c.rnnt_right_context = 13;
        c.vad_model_path = kGeneratedModels + "/vad.gguf";
        c.vad_endpointer.enabled = true;
        c.vad_endpointer.vad_based = true;
        c.vad_endpointer.eou_silence_ms = 800;
        Recognizer r(c);
        EXPECT_NO_THROW(r.warmup()) << model;
    }
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.diar_model_path = kGeneratedModels + "/sortformer.gguf";
    c.diar_preset = "streaming";
    Recognizer r(c);
    EXPECT_NO_THROW(r.warmup());
}

class QuietRunner : public AsrRunner {
  public:
    explicit QuietRunner(bool fail) : fail_(fail) {}
    void feed_audio(const float*, size_t) override {}
    StreamingUpdate step() override {
        if (fail_) throw std::runtime_error("runner broke");
        return {};
    }
    StreamingUpdate finalize() override { return {}; }
    void reset() override {}
    void set_request_options(const AsrRequestOptions&) override {}

  private:
    bool fail_;
};

TEST(Recognizer, WarmupBatchRoundJoinsItsThreadsAndRethrows) {
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.batching = BatchingConfig{true, 4, 5000, 2048, 20000, 4, 0};
    {
        Recognizer r(c);
        Access::force_gpu_switch(r);
        EXPECT_NO_THROW(r.warmup());
    }
    {
        Recognizer r(c);
        Access::force_gpu_switch(r);
        std::atomic<int> started{0};
        Access::thread_starter(r, [&](std::function<void()> f) {
            if (started.fetch_add(1) == 2) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(f));
        });
        EXPECT_THROW(r.warmup(), std::system_error);
        EXPECT_EQ(started.load(), 3);
    }
    Recognizer r(c);
    Access::force_gpu_switch(r);
    std::atomic<int> made{0};
    Access::runner_factory(r, [&]() -> std::unique_ptr<AsrRunner> {
        // Runner 0 serves the single warm-up pass; runner 2 is the second stream of the first round.
        return std::make_unique<QuietRunner>(made.fetch_add(1) == 2);
    });
    try {
        r.warmup();
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "runner broke");
    }
    EXPECT_EQ(made.load(), 5);
}

}  // namespace
