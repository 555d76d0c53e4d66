// ctest-label: asr-real
// The trained tiny model through the library's front object with the settings both engines run with
// (voice-activity masking, batching, buffered CTC streaming, vad-based endpointing at 800 ms): whole
// held-out utterances, and live streams of them fed in 100 ms pieces whose finals must keep the words.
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
#include "korvel/asr/recognition_stream.h"
#include "korvel/asr/recognizer.h"

namespace korvel_test::real {
namespace {

using korvel::asr::AsrRequestOptions;
using korvel::asr::Recognizer;

// What the engines ask for: the language, and punctuation (which this model has no model for).
AsrRequestOptions engine_options() {
    AsrRequestOptions options;
    options.language = "en-US";
    options.automatic_punctuation = true;
    return options;
}

std::string top_text(const korvel::asr::Result& r) {
    return r.alternatives.empty() ? std::string() : r.alternatives[0].transcript;
}

void append_words(std::string& to, const std::string& words) {
    if (words.empty()) return;
    to += (to.empty() ? "" : " ") + words;
}

class TinyCtcRecognizer : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        recognizer_ = new Recognizer(engine::engineRecognizerConfig({kTinyModel, kVadModel, "", "", ""}));
        recognizer_->warmup();
        held_out_ = new std::vector<Utterance>(read_held_out());
        audio_ = new std::vector<std::vector<float>>();
        for (const Utterance& u : *held_out_) audio_->push_back(to_float(synthesise(u)));
    }
    static void TearDownTestSuite() {
        delete audio_;
        delete held_out_;
        delete recognizer_;
    }

    static void expect_at_most(double bound, const WordErrors& total, const std::string& wrong) {
        EXPECT_LE(total.rate(), bound) << total.errors << " errors in " << total.words << " words:" << wrong;
        std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
    }

    static Recognizer* recognizer_;
    static std::vector<Utterance>* held_out_;
    static std::vector<std::vector<float>>* audio_;
};

Recognizer* TinyCtcRecognizer::recognizer_ = nullptr;
std::vector<Utterance>* TinyCtcRecognizer::held_out_ = nullptr;
std::vector<std::vector<float>>* TinyCtcRecognizer::audio_ = nullptr;

TEST_F(TinyCtcRecognizer, RecognizeWithTheEnginesSettingsKeepsAtMostThreePercentWordErrors) {
    WordErrors total;
    std::string wrong;
    for (size_t i = 0; i < held_out_->size(); ++i) {
        const std::vector<float>& a = (*audio_)[i];
        const std::string text =
            top_text(recognizer_->recognize(a.data(), a.size(), engine_options(), "en-US", 16000));
        const WordErrors e = word_errors((*held_out_)[i].text, text);
        if (e.errors > 0) wrong += "\n  \"" + (*held_out_)[i].text + "\" -> \"" + text + "\"";
        total += e;
    }
    expect_at_most(0.03, total, wrong);
}

// One live stream: the utterances one after another, each followed by `silence` samples, fed in 100 ms
// pieces. Returns the finals joined and how many non-empty finals came before the stream's end.
struct StreamOutcome {
    std::string finals;
    size_t ended = 0;
    bool last_final_empty = true;
};

StreamOutcome run_stream(Recognizer& recognizer, const std::vector<const std::vector<float>*>& utterances,
                         size_t silence) {
    std::vector<float> stream;
    for (const std::vector<float>* u : utterances) {
        stream.insert(stream.end(), u->begin(), u->end());
        stream.insert(stream.end(), silence, 0.0f);
    }
    StreamOutcome out;
    auto live = recognizer.streaming_recognize(engine_options(), "en-US", false);
    for (size_t at = 0; at < stream.size(); at += kPiece) {
        live->push(stream.data() + at, std::min(kPiece, stream.size() - at), 16000);
        while (auto r = live->next()) {
            if (!r->is_final || top_text(*r).empty()) continue;
            append_words(out.finals, top_text(*r));
            ++out.ended;
        }
    }
    const std::string last = top_text(live->finish());
    out.last_final_empty = last.empty();
    append_words(out.finals, last);
    return out;
}

// Ten utterances per stream with 2 s of silence after each: the endpointer looks once per 1 s chunk, so
// 2 s leaves a chunk boundary past 800 ms of silence, and each utterance ends on its own (the last one
// perhaps only at the stream's end). Eight streams run side by side, as the engines serve them.
TEST_F(TinyCtcRecognizer, LiveStreamsIn100MsPiecesEndEachUtteranceAndKeepAtMostThreePercentWordErrors) {
    constexpr size_t kPerStream = 10;
    constexpr size_t kSideBySide = 8;
    std::vector<std::vector<const std::vector<float>*>> utterances;
    std::vector<std::string> references;
    for (size_t first = 0; first < held_out_->size(); first += kPerStream) {
        utterances.emplace_back();
        references.emplace_back();
        for (size_t i = first; i < std::min(first + kPerStream, held_out_->size()); ++i) {
            utterances.back().push_back(&(*audio_)[i]);
            append_words(references.back(), (*held_out_)[i].text);
        }
    }
    std::vector<StreamOutcome> outcomes(utterances.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t w = 0; w < kSideBySide; ++w) {
        workers.emplace_back([&] {
            for (size_t s; (s = next.fetch_add(1)) < utterances.size();)
                outcomes[s] = run_stream(*recognizer_, utterances[s], 32000);
        });
    }
    for (std::thread& t : workers) t.join();

    WordErrors total;
    std::string wrong;
    for (size_t s = 0; s < outcomes.size(); ++s) {
        const StreamOutcome& out = outcomes[s];
        const size_t count = utterances[s].size();
        EXPECT_GE(out.ended, count - 1) << "utterances ended by voice activity in stream " << s;
        EXPECT_EQ(out.ended + (out.last_final_empty ? 0 : 1), count) << "finals of stream " << s;
        const WordErrors e = word_errors(references[s], out.finals);
        if (e.errors > 0) wrong += "\n  \"" + references[s] + "\" -> \"" + out.finals + "\"";
        total += e;
    }
    expect_at_most(0.03, total, wrong);
}

}  // namespace
}  // namespace korvel_test::real
