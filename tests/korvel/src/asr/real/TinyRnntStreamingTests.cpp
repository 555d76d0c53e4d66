// ctest-label: asr-real
// The live model on held-out speech in 100 ms pieces: the cache-aware runner alone, live streams whose
// utterances the real voice activity ends (through the library's front object with the engines' settings),
// the frames not yet encoded at a natural endpoint carried into the next utterance, and batched streams
// against each stream alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineRecognizerConfig.h"
#include "RealSpeech.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/recognizer/cache_stream_runner.h"
#include "asr/recognizer/runner_support.h"
#include "asr/vad/silero_vad.h"
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"
#include "runtime/ggml/backend.h"

namespace korvel_test::real {
namespace {

using korvel::asr::AsrRequestOptions;
using korvel::asr::Recognizer;

constexpr size_t kPerStream = 10;
constexpr size_t kSideBySide = 8;
constexpr size_t kSilenceAfter = 32000;  // 2 s

void append_words(std::string& to, const std::string& words) {
    if (!words.empty()) to += (to.empty() ? "" : " ") + words;
}

std::string top_text(const korvel::asr::Result& r) {
    return r.alternatives.empty() ? std::string() : r.alternatives[0].transcript;
}

AsrRequestOptions engine_options() {
    AsrRequestOptions options;
    options.language = "en-US";
    options.automatic_punctuation = true;
    return options;
}

void expect_at_most(double bound, const WordErrors& total, const std::string& wrong) {
    EXPECT_LE(total.rate(), bound) << total.errors << " errors in " << total.words << " words:" << wrong;
    std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
}

template <typename Job>
void side_by_side(size_t count, Job job) {
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kSideBySide; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < count;) job(i);
        });
    for (std::thread& t : workers) t.join();
}

// The held-out utterances, and streams of ten of them each followed by 2 s of silence.
struct Streams {
    std::vector<Utterance> utterances;
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<float>> streams;
    std::vector<std::string> references;
};

Streams make_streams() {
    Streams s;
    s.utterances = read_held_out();
    s.audio.resize(s.utterances.size());
    side_by_side(s.utterances.size(), [&](size_t i) { s.audio[i] = to_float(synthesise(s.utterances[i])); });
    for (size_t first = 0; first < s.utterances.size(); first += kPerStream) {
        s.streams.emplace_back();
        s.references.emplace_back();
        for (size_t i = first; i < std::min(first + kPerStream, s.utterances.size()); ++i) {
            s.streams.back().insert(s.streams.back().end(), s.audio[i].begin(), s.audio[i].end());
            s.streams.back().insert(s.streams.back().end(), kSilenceAfter, 0.0f);
            append_words(s.references.back(), s.utterances[i].text);
        }
    }
    return s;
}

struct StreamOutcome {
    std::vector<std::string> finals;  // non-empty finals before the stream's end
    std::string last;                 // the final of finish()
};

StreamOutcome run_stream(Recognizer& recognizer, const std::vector<float>& stream) {
    StreamOutcome out;
    auto live = recognizer.streaming_recognize(engine_options(), "en-US", true);
    for (size_t at = 0; at < stream.size(); at += kPiece) {
        live->push(stream.data() + at, std::min(kPiece, stream.size() - at), 16000);
        while (auto r = live->next()) {
            if (r->is_final && !top_text(*r).empty()) out.finals.push_back(top_text(*r));
        }
    }
    out.last = top_text(live->finish());
    return out;
}

std::string joined(const StreamOutcome& o) {
    std::string all;
    for (const std::string& f : o.finals) append_words(all, f);
    append_words(all, o.last);
    return all;
}

class TinyRnntStreaming : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        backend_ = new ggml_runtime::BackendManager(ggml_runtime::Params{});
        model_ = korvel::asr::AsrModel::load(*backend_, kLiveModel, {}).release();
        recognizer_ = new Recognizer(engine::engineRecognizerConfig({kLiveModel, kVadModel, "", "", ""}));
        recognizer_->warmup();
        streams_ = new Streams(make_streams());
    }
    static void TearDownTestSuite() {
        delete streams_;
        delete recognizer_;
        delete model_;
        delete backend_;
    }
    static korvel::asr::RnntModel& rnnt() { return dynamic_cast<korvel::asr::RnntModel&>(*model_); }

    static ggml_runtime::BackendManager* backend_;
    static korvel::asr::AsrModel* model_;
    static Recognizer* recognizer_;
    static Streams* streams_;
};

ggml_runtime::BackendManager* TinyRnntStreaming::backend_ = nullptr;
korvel::asr::AsrModel* TinyRnntStreaming::model_ = nullptr;
Recognizer* TinyRnntStreaming::recognizer_ = nullptr;
Streams* TinyRnntStreaming::streams_ = nullptr;

// The committed model gives 1.36% here, as PyTorch does on the same audio (tools/train-tiny-asr/README.md),
// with each utterance at the very start of its audio. Its text moves with where the speech falls against the
// 80 ms encoder frames: the same utterances after 10 to 70 ms of silence give 1.27-1.99%.
TEST_F(TinyRnntStreaming, CacheStreamRunnerIn100MsPiecesKeepsAtMostTwoAndAHalfPercentWordErrors) {
    korvel::asr::RecognizerConfig config;
    config.model_path = kLiveModel;
    config.rnnt_right_context = -1;
    WordErrors total;
    std::string wrong;
    for (size_t i = 0; i < streams_->utterances.size(); ++i) {
        const std::vector<float>& a = streams_->audio[i];
        korvel::asr::CacheStreamRunner runner(&rnnt(), config, nullptr);
        for (size_t at = 0; at < a.size(); at += kPiece) {
            runner.feed_audio(a.data() + at, std::min(kPiece, a.size() - at));
            runner.step();
        }
        const std::string text = runner.finalize().text;
        const WordErrors e = word_errors(streams_->utterances[i].text, text);
        if (e.errors > 0) wrong += "\n  \"" + streams_->utterances[i].text + "\" -> \"" + text + "\"";
        total += e;
    }
    expect_at_most(0.025, total, wrong);
}

// Twenty streams of ten utterances, eight side by side as the engines serve them: each utterance is ended
// by the voice activity 800 ms after its speech, the last one too, so finish() has nothing left to say. The
// committed model gives 1.18% here (1.36% in the runner alone). Every final is the runner's text of the
// audio from the cut before its utterance (below), and each later utterance starts 1.2-1.4 s before its
// speech at whatever offset from the encoder frames the endpoint left, so the figure moves with those
// offsets as the runner's does: the same streams after 10 to 70 ms of silence give 0.90-1.81%.
TEST_F(TinyRnntStreaming, LiveStreamsEndEveryUtteranceOnItsOwnAndKeepAtMostTwoAndAHalfPercentWordErrors) {
    const size_t count = streams_->streams.size();
    ASSERT_EQ(count, 20u);
    std::vector<StreamOutcome> outcomes(count);
    side_by_side(count, [&](size_t s) { outcomes[s] = run_stream(*recognizer_, streams_->streams[s]); });
    WordErrors total;
    std::string wrong;
    for (size_t s = 0; s < count; ++s) {
        EXPECT_EQ(outcomes[s].finals.size(), kPerStream) << "utterances ended by voice activity in stream " << s;
        EXPECT_EQ(outcomes[s].last, "") << "stream " << s;
        const WordErrors e = word_errors(streams_->references[s], joined(outcomes[s]));
        if (e.errors > 0) wrong += "\n  \"" + streams_->references[s] + "\" -> \"" + joined(outcomes[s]) + "\"";
        total += e;
    }
    expect_at_most(0.025, total, wrong);
}

// A whole recording goes through the runner a live stream uses, with its zero prime, chunks and caches (the
// encoder learned nothing else), so every held-out utterance recognised in one buffer gives the text of the
// same audio streamed in 100 ms pieces, with the voice activity of the engines' settings on both.
TEST_F(TinyRnntStreaming, AWholeRecordingGivesTheTextOfTheSameAudioStreamed) {
    std::vector<std::string> whole(streams_->audio.size()), streamed(streams_->audio.size());
    side_by_side(streams_->audio.size(), [&](size_t i) {
        const std::vector<float>& a = streams_->audio[i];
        whole[i] = top_text(recognizer_->recognize(a.data(), a.size(), engine_options(), "en-US", 16000));
        streamed[i] = joined(run_stream(*recognizer_, a));
    });
    std::string differ;
    size_t heard = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (!whole[i].empty()) ++heard;
        if (whole[i] != streamed[i]) differ += "\n  \"" + whole[i] + "\" whole, \"" + streamed[i] + "\" streamed";
    }
    EXPECT_TRUE(differ.empty()) << differ;
    EXPECT_EQ(heard, whole.size()) << "every utterance says something";
}

// Utterances with 2 s of silence after each through the runner with the engines' settings (the voice
// activity, which ends the utterances, and the masker it would feed) and through the runner alone: the
// voice activity changes where utterances end and nothing the model hears, so the texts are the same. A
// stream that masked the frames away from speech would mask an onset's first frames too, before the
// detector has heard the speech after them, and lose the starts of words.
TEST_F(TinyRnntStreaming, TheVoiceActivityEndsUtterancesWithoutChangingWhatTheModelHears) {
    const korvel::asr::RecognizerConfig engine = engine::engineRecognizerConfig({kLiveModel, kVadModel, "", "", ""});
    ASSERT_TRUE(engine.vad_masker.enabled);
    korvel::asr::RecognizerConfig alone;
    alone.model_path = kLiveModel;
    alone.rnnt_right_context = -1;
    auto vad = std::make_shared<korvel::asr::SileroVadModel>(*backend_, kVadModel, korvel::asr::BatchingConfig{});
    auto text_of = [&](const korvel::asr::RecognizerConfig& config, std::shared_ptr<korvel::asr::SileroVadModel> v,
                       const std::vector<float>& audio) {
        korvel::asr::CacheStreamRunner runner(&rnnt(), config, std::move(v));
        runner.set_request_options(engine_options());
        std::string all;
        for (size_t at = 0; at < audio.size(); at += kPiece) {
            runner.feed_audio(audio.data() + at, std::min(kPiece, audio.size() - at));
            const korvel::asr::StreamingUpdate u = runner.step();
            if (u.is_final) append_words(all, u.text);
        }
        append_words(all, runner.finalize().text);
        return all;
    };
    for (size_t i = 0; i < 20; ++i) {
        std::vector<float> audio = streams_->audio[i];
        audio.insert(audio.end(), kSilenceAfter, 0.0f);
        EXPECT_EQ(text_of(engine, vad, audio), text_of(alone, nullptr, audio))
            << "\"" << streams_->utterances[i].text << "\"";
    }
}

// Each utterance of a live stream starts the model afresh where the endpoint before it cut the stream, and
// its final is flushed from what was heard up to the endpoint after it, so every final is the text the runner
// alone gives for the audio from that cut to the end of the silence after the utterance. A flush that lost
// the last chunk's words, a cut that dropped or repeated frames, or a predictor or cache state carried over
// an endpoint (through a whole stream of ten utterances without a reset the model loses most words) would
// each change a final.
TEST_F(TinyRnntStreaming, EachLiveFinalIsTheRunnersTextOfTheAudioFromTheCutBeforeItsUtterance) {
    constexpr size_t kStreams = 8;
    const korvel::asr::RecognizerConfig engine = engine::engineRecognizerConfig({kLiveModel, kVadModel, "", "", ""});
    korvel::asr::RecognizerConfig alone;
    alone.model_path = kLiveModel;
    alone.rnnt_right_context = -1;
    auto vad = std::make_shared<korvel::asr::SileroVadModel>(*backend_, kVadModel, korvel::asr::BatchingConfig{});
    const size_t per_encoder_frame =
        size_t(korvel::asr::feature_hop_samples(rnnt())) * size_t(rnnt().encoder_config().subsampling_factor);
    std::string differ;
    for (size_t s = 0; s < kStreams; ++s) {
        const std::vector<float>& stream = streams_->streams[s];
        std::vector<std::string> finals;
        std::vector<size_t> cuts{0};  // where each utterance's audio begins, in samples
        {
            korvel::asr::CacheStreamRunner live(&rnnt(), engine, vad);
            live.set_request_options(engine_options());
            for (size_t at = 0; at < stream.size(); at += kPiece) {
                live.feed_audio(stream.data() + at, std::min(kPiece, stream.size() - at));
                const korvel::asr::StreamingUpdate u = live.step();
                if (!u.is_final) continue;
                finals.push_back(u.text);
                cuts.push_back(size_t(live.encoder_frames()) * per_encoder_frame);
            }
        }
        ASSERT_EQ(finals.size(), kPerStream) << "stream " << s;
        size_t end = 0;
        for (size_t k = 0; k < kPerStream; ++k) {
            ASSERT_LE(cuts[k], end) << "stream " << s << ": the endpoint before utterance " << k << " came after it began";
            end += streams_->audio[s * kPerStream + k].size() + kSilenceAfter;
            const std::vector<float> heard(stream.begin() + ptrdiff_t(cuts[k]), stream.begin() + ptrdiff_t(end));
            korvel::asr::CacheStreamRunner runner(&rnnt(), alone, nullptr);
            for (size_t at = 0; at < heard.size(); at += kPiece) {
                runner.feed_audio(heard.data() + at, std::min(kPiece, heard.size() - at));
                runner.step();
            }
            const std::string text = runner.finalize().text;
            if (text != finals[k])
                differ += "\n  stream " + std::to_string(s) + " utterance " + std::to_string(k) + ": \"" + finals[k] +
                          "\" live, \"" + text + "\" alone";
        }
    }
    EXPECT_TRUE(differ.empty()) << differ;
}

// Two utterances 1.2 s apart handed to the runner at once: the endpoint after the first fires while the
// second one's frames are still waiting to be encoded, and they start the next utterance, which keeps the
// first word of the second utterance heard on its own.
TEST_F(TinyRnntStreaming, FramesNotYetEncodedAtANaturalEndpointStartTheNextUtteranceWithItsFirstWord) {
    const korvel::asr::RecognizerConfig config = engine::engineRecognizerConfig({kLiveModel, kVadModel, "", "", ""});
    auto vad = std::make_shared<korvel::asr::SileroVadModel>(*backend_, kVadModel, korvel::asr::BatchingConfig{});
    // The finals of audio handed over in one piece; the steps run until nothing is left to encode.
    auto finals_of = [&](const std::vector<float>& audio) {
        korvel::asr::CacheStreamRunner runner(&rnnt(), config, vad);
        runner.set_request_options(engine_options());
        runner.feed_audio(audio.data(), audio.size());
        std::vector<std::string> finals;
        for (int i = 0; i < 4; ++i) {
            const korvel::asr::StreamingUpdate u = runner.step();
            if (u.is_final) finals.push_back(u.text);
        }
        const std::string tail = runner.finalize().text;
        if (!tail.empty()) finals.push_back(tail);
        return finals;
    };
    // The first word is kept when some word stands in its place: the carried text is no nearer to the text
    // heard alone without its first word than to the whole of it (a lost word would make it nearer).
    auto keeps_first_word = [](const std::string& alone, const std::string& carried) {
        const size_t space = alone.find(' ');
        const std::string rest = space == std::string::npos ? std::string() : alone.substr(space + 1);
        return word_errors(alone, carried).errors <= word_errors(rest, carried).errors;
    };
    constexpr size_t kPairs = 10;
    std::string lost;
    for (size_t p = 0; p < kPairs; ++p) {
        const std::vector<float>& a = streams_->audio[2 * p];
        const std::vector<float>& b = streams_->audio[2 * p + 1];
        std::vector<float> both = a, alone = b;
        both.insert(both.end(), 19200, 0.0f);
        both.insert(both.end(), b.begin(), b.end());
        both.insert(both.end(), kSilenceAfter, 0.0f);
        alone.insert(alone.end(), kSilenceAfter, 0.0f);
        const std::vector<std::string> carried = finals_of(both), heard = finals_of(alone);
        ASSERT_EQ(carried.size(), 2u) << "pair " << p << ": the first utterance ended before the second began";
        ASSERT_EQ(heard.size(), 1u) << "pair " << p;
        ASSERT_FALSE(heard[0].empty()) << "pair " << p;
        if (!keeps_first_word(heard[0], carried[1]))
            lost += "\n  \"" + heard[0] + "\" alone, \"" + carried[1] + "\" after the endpoint";
    }
    EXPECT_TRUE(lost.empty()) << lost;
}

// Eight live streams of three utterances on one model with the engines' batching, one at a time and then
// side by side: the encoder batches the streams' chunks, and every stream's finals are those it has alone.
TEST_F(TinyRnntStreaming, BatchedStreamsGiveTheTextsOfEachStreamAlone) {
    constexpr size_t kStreams = 8;
    const korvel::asr::RecognizerConfig config =
        engine::engineRecognizerConfig({kLiveModel, kVadModel, "", "", ""});
    auto batched = korvel::asr::AsrModel::load(*backend_, kLiveModel, config.batching);
    auto& model = dynamic_cast<korvel::asr::RnntModel&>(*batched);
    auto vad = std::make_shared<korvel::asr::SileroVadModel>(*backend_, kVadModel, config.batching);
    auto finals_of = [&](const std::vector<float>& stream) {
        korvel::asr::CacheStreamRunner runner(&model, config, vad);
        runner.set_request_options(engine_options());
        std::vector<std::string> finals;
        for (size_t at = 0; at < stream.size(); at += kPiece) {
            runner.feed_audio(stream.data() + at, std::min(kPiece, stream.size() - at));
            const korvel::asr::StreamingUpdate u = runner.step();
            if (u.is_final) finals.push_back(u.text);
        }
        finals.push_back(runner.finalize().text);
        return finals;
    };
    std::vector<std::vector<float>> streams(kStreams);
    for (size_t s = 0; s < kStreams; ++s) {
        for (size_t k = 0; k < 3; ++k) {
            const std::vector<float>& u = streams_->audio[3 * s + k];
            streams[s].insert(streams[s].end(), u.begin(), u.end());
            streams[s].insert(streams[s].end(), kSilenceAfter, 0.0f);
        }
    }
    std::vector<std::vector<std::string>> alone(kStreams), together(kStreams);
    for (size_t s = 0; s < kStreams; ++s) alone[s] = finals_of(streams[s]);
    const uint64_t batched_before = model.encoder_batch_metrics().max_batch_size;
    EXPECT_EQ(batched_before, 1u) << "one stream at a time";
    std::vector<std::thread> threads;
    for (size_t s = 0; s < kStreams; ++s)
        threads.emplace_back([&, s] { together[s] = finals_of(streams[s]); });
    for (std::thread& t : threads) t.join();
    EXPECT_GT(model.encoder_batch_metrics().max_batch_size, 1u) << "the streams side by side were batched";
    for (size_t s = 0; s < kStreams; ++s) EXPECT_EQ(together[s], alone[s]) << "stream " << s;
}

}  // namespace
}  // namespace korvel_test::real
