// ctest-label: asr
// The recognition stream over a scripted runner: push checks, interim and final results, alternatives,
// languages, word times and speakers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "asr/diarization/diar_model.h"
#include "asr/diarization/diar_stream.h"
#include "asr/recognizer/asr_runner.h"
#include "korvel/asr/recognizer.h"
#include "runtime/ggml/backend.h"

namespace {

using namespace korvel::asr;
using korvel_test::kGeneratedModels;

// Hands out the updates it was given, one per step, then empty ones; counts the audio it is fed and
// records the batch target each step runs under (the size of the cohort the stream's last push joined).
class ScriptedRunner : public AsrRunner {
  public:
    std::deque<StreamingUpdate> steps;
    StreamingUpdate last;
    std::vector<std::string> languages;
    size_t fed = 0;
    std::vector<int32_t> step_targets;

    void feed_audio(const float*, size_t n) override { fed += n; }
    StreamingUpdate step() override {
        step_targets.push_back(batch_cohort_target());
        if (steps.empty()) return {};
        StreamingUpdate u = steps.front();
        steps.pop_front();
        return u;
    }
    StreamingUpdate finalize() override { return last; }
    void reset() override {}
    std::vector<std::string> detected_languages() const override { return languages; }
    void set_request_options(const AsrRequestOptions&) override {}
};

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

StreamingUpdate update(std::string text, float end, bool final = false) {
    StreamingUpdate u;
    u.text = std::move(text);
    u.end_time_s = end;
    u.is_final = final;
    return u;
}

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.2f);
    std::vector<float> out(n);
    for (float& v : out) v = d(rng);
    return out;
}

TEST(RecognitionStream, PushChecksComeFirstAndARefusedPushFeedsNothingAndJoinsNoCohort) {
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.batching.enabled = true;  // cohorts on: a lone stream's push joins a cohort of 1
    c.batching.max_batch = 4;
    Recognizer r(c);
    auto runner = std::make_unique<ScriptedRunner>();
    ScriptedRunner* script = runner.get();
    RecognitionStream s(&r, std::move(runner), {}, true);
    const std::vector<float> a(800, 0.1f);
    EXPECT_NO_THROW(s.push(nullptr, 0, -5));
    struct Row {
        const float* samples;
        int rate;
        const char* text;
    };
    const Row refused[] = {
        {nullptr, 16000, "audio samples must not be null"},
        {a.data(), -1, "input sample rate must be 0 or positive"},
        {a.data(), 7999, "input sample rate must be between 8000 and 96000 Hz"},
        {a.data(), 96001, "input sample rate must be between 8000 and 96000 Hz"},
    };
    for (const Row& row : refused) {
        try {
            s.push(row.samples, a.size(), row.rate);
            ADD_FAILURE() << row.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.text);
        }
    }
    EXPECT_EQ(script->fed, 0u);
    (void)s.next();
    s.push(a.data(), a.size(), 8000);  // resampled to the model's 16 kHz
    const size_t fed = script->fed;
    EXPECT_GT(fed, 0u);
    (void)s.next();
    try {
        s.push(a.data(), a.size(), 0);  // the model's rate, which is not this stream's
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "input sample rate cannot change within a stream");
    }
    EXPECT_EQ(script->fed, fed);
    (void)s.next();
    EXPECT_EQ(script->step_targets, (std::vector<int32_t>{0, 1, 0})) << "only the accepted push joined a cohort";
    EXPECT_EQ(batch_cohort_target(), 0);
}

RecognizerConfig cohort_config(int32_t wait_us) {
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.batching.enabled = true;
    c.batching.max_batch = 4;
    c.batching.cohort_wait_us = wait_us;
    return c;
}

// An open stream that has gone silent holds nobody up: the other stream's pushes run as cohorts of one at
// once. Streams that push still meet: the silent one's next push waits for the other's.
TEST(RecognitionStream, ASilentStreamHoldsNobodyUpAndStreamsThatPushMeet) {
    const std::vector<float> piece(160, 0.1f);
    auto push = [&piece](RecognitionStream& s) {
        s.push(piece.data(), piece.size(), 16000);
        (void)s.next();
    };
    {
        // A one-second wait: a hundred pushes that each waited for the silent stream would take 100 s.
        Recognizer r(cohort_config(1'000'000));
        auto runner = std::make_unique<ScriptedRunner>();
        ScriptedRunner* script = runner.get();
        RecognitionStream a(&r, std::move(runner), {}, true);
        RecognitionStream silent(&r, std::make_unique<ScriptedRunner>(), {}, true);
        auto pushes = std::async(std::launch::async, [&] {
            for (int i = 0; i < 100; ++i) push(a);
        });
        EXPECT_EQ(pushes.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the pushes waited for a stream that never pushed";
        pushes.get();
        EXPECT_EQ(script->step_targets, std::vector<int32_t>(100, 1));
    }
    if (HasFailure()) return;  // the pushes below would wait ten minutes each
    // A ten-minute wait: only the other stream's push can release the first one in the test's time.
    Recognizer r(cohort_config(600'000'000));
    auto runner_a = std::make_unique<ScriptedRunner>();
    auto runner_b = std::make_unique<ScriptedRunner>();
    ScriptedRunner* script_a = runner_a.get();
    ScriptedRunner* script_b = runner_b.get();
    RecognitionStream a(&r, std::move(runner_a), {}, true);
    RecognitionStream b(&r, std::move(runner_b), {}, true);
    for (int i = 0; i < 10; ++i) push(a);
    auto joined = std::async(std::launch::async, [&] { push(b); });
    while (joined.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) push(a);
    ASSERT_EQ(script_b->step_targets.size(), 1u);
    EXPECT_EQ(script_b->step_targets[0], 2);
    EXPECT_NE(std::find(script_a->step_targets.begin(), script_a->step_targets.end(), 2), script_a->step_targets.end());
}

TEST(RecognitionStream, InterimResultsOnlyForNewAudioAndRawFinalsPostProcessed) {
    Recognizer r(config_for(kGeneratedModels + "/ctc.gguf"));
    auto runner = std::make_unique<ScriptedRunner>();
    runner->steps = {update("hello world", 1.0f), update("hello world", 1.0f), update("", 2.0f),
                     update("hello world again", 3.0f, true)};
    AsrRequestOptions options;
    options.automatic_punctuation = true;
    options.profanity_filter = true;
    RecognitionStream s(&r, std::move(runner), options, false);
    auto interim = s.next();
    ASSERT_TRUE(interim);
    EXPECT_FALSE(interim->is_final);
    EXPECT_EQ(interim->stability, 0.0f);
    EXPECT_EQ(interim->channel, 1);
    ASSERT_EQ(interim->alternatives.size(), 1u);
    EXPECT_EQ(interim->alternatives[0].transcript, "hello world");
    EXPECT_EQ(interim->alternatives[0].confidence, 0.0f);
    EXPECT_FALSE(s.next()) << "no new audio since the last result";
    EXPECT_FALSE(s.next()) << "new audio but no text";
    auto final = s.next();
    ASSERT_TRUE(final);
    EXPECT_TRUE(final->is_final);
    EXPECT_EQ(final->stability, 1.0f);
    EXPECT_EQ(final->end_time_s, 3.0f);
    postproc::Postprocessor reference(config_for("").postproc, nullptr, false, BatchingConfig{});
    AsrRequestOptions with_language = options;
    EXPECT_EQ(final->alternatives[0].transcript, reference.apply("hello world again", with_language, nullptr, ""));
}

TEST(RecognitionStream, AlternativesLanguagesWordTimesAndTags) {
    Recognizer r(config_for(kGeneratedModels + "/ctc.gguf"));
    const double ms = r.ms_per_enc_frame();
    auto make = [&](const std::string& language, int max_alternatives) {
        auto runner = std::make_unique<ScriptedRunner>();
        runner->languages = {"de-DE"};
        runner->last.is_final = true;
        runner->last.text = "guten tag";
        runner->last.confidence = 0.75f;
        runner->last.words = {{"<de-DE>", 0, 0, 1.0f}, {"guten", 3, 7, 0.5f}, {"tag", 9, 12, 0.25f}};
        runner->last.alternatives = {{"gute tag", 0.5f, {{"gute", 3, 6, 0.5f}}}, {"gut", 0.25f, {}}};
        AsrRequestOptions options;
        options.max_alternatives = max_alternatives;
        options.enable_word_time_offsets = true;
        return std::make_unique<RecognitionStream>(&r, std::move(runner),
                                                   [&] { options.language = language; return options; }(), false);
    };
    struct Row {
        const char* language;
        int max_alternatives;
        size_t alternatives;
    };
    for (const Row& row : {Row{"auto", 3, 3}, Row{"fr-FR", 2, 2}, Row{"Auto", 0, 1}}) {
        const Result result = make(row.language, row.max_alternatives)->finish();
        ASSERT_EQ(result.alternatives.size(), row.alternatives) << row.language;
        const Alternative& top = result.alternatives[0];
        EXPECT_EQ(top.confidence, 0.75f);
        EXPECT_EQ(top.languages, std::vector<std::string>{"de-DE"});
        ASSERT_EQ(top.words.size(), 2u) << "the language tag is not a word";
        EXPECT_EQ(top.words[0].text, "guten");
        EXPECT_EQ(top.words[0].start_ms, int(0.5 + 3 * ms));
        EXPECT_EQ(top.words[0].end_ms, int(0.5 + 7 * ms));
        EXPECT_EQ(top.words[1].end_ms, int(0.5 + 12 * ms));
        EXPECT_EQ(top.words[1].confidence, 0.25f);
        for (const Alternative& alt : result.alternatives)
            for (const Word& w : alt.words) {
                EXPECT_EQ(w.language, "de-DE") << row.language;
                EXPECT_EQ(w.speaker, 0);
            }
        if (row.alternatives >= 2) EXPECT_EQ(result.alternatives[1].confidence, 0.5f);
    }
}

TEST(RecognitionStream, DiarizationWithoutADiarizerIsRefused) {
    Recognizer r(config_for(kGeneratedModels + "/ctc.gguf"));
    AsrRequestOptions options;
    options.enable_speaker_diarization = true;
    try {
        RecognitionStream s(&r, std::make_unique<ScriptedRunner>(), options, true);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "speaker diarization requested but no diarizer model is loaded (start the server with --diar-model)");
    }
}

// Word times reach the diarizer in seconds with their milliseconds: whole-second division would give
// every word of a second the speaker of the second's start.
TEST(RecognitionStream, SpeakersComeFromTheDiarizerAtTheWordsOwnTimes) {
    RecognizerConfig c = config_for(kGeneratedModels + "/ctc.gguf");
    c.diar_model_path = kGeneratedModels + "/sortformer.gguf";
    c.diar_preset = "streaming";
    Recognizer r(c);
    const double ms = r.ms_per_enc_frame();
    auto runner = std::make_unique<ScriptedRunner>();
    ScriptedRunner* script = runner.get();
    const int frames = int(20000.0 / ms);
    for (int f = 1; f + 3 < frames; f += 7) script->last.words.push_back({"w" + std::to_string(f), f, f + 3, 1.0f});
    script->last.is_final = true;
    script->last.text = "words";
    script->last.alternatives = {{"other", 0.1f, {{"o", 1, 4, 1.0f}}}};
    AsrRequestOptions options;
    options.enable_speaker_diarization = true;
    options.max_alternatives = 2;
    RecognitionStream s(&r, std::move(runner), options, false);
    // Half-second turns of two unlike sounds, so that labels change within a second.
    std::vector<float> audio = noise(16000 * 20, 5);
    for (size_t i = 0; i < audio.size(); ++i)
        if ((i / 8000) % 2 == 1) audio[i] = 0.8f * std::sin(float(i) * 0.08f);
    for (size_t at = 0; at < audio.size(); at += 3200) s.push(audio.data() + at, std::min<size_t>(3200, audio.size() - at), 16000);
    const Result result = s.finish();

    ggml_runtime::BackendManager backend{ggml_runtime::Params{}};
    DiarModel model(backend, c.diar_model_path, c.batching);
    DiarStream reference(model, DiarGeometry::preset("streaming"));
    for (size_t at = 0; at < audio.size(); at += 3200) reference.feed_audio(audio.data() + at, std::min<size_t>(3200, audio.size() - at));
    reference.finish();
    ASSERT_EQ(result.alternatives.size(), 2u);
    ASSERT_EQ(result.alternatives[0].words.size(), script->last.words.size());
    int differ = 0;  // words that whole-second times would label otherwise: the case this test is for
    for (const Word& w : result.alternatives[0].words) {
        const int spk = reference.speaker_for_word_time(w.start_ms / 1000.0, w.end_ms / 1000.0);
        EXPECT_EQ(w.speaker, spk >= 0 ? spk + 1 : 0) << w.text;
        if (reference.speaker_for_word_time(w.start_ms / 1000, w.end_ms / 1000) != spk) ++differ;
    }
    EXPECT_GT(differ, 0);
    for (const Word& w : result.alternatives[1].words) EXPECT_EQ(w.speaker, 0) << "speakers only on the first";
}

}  // namespace
