// ctest-label: asr-real
// The trained tiny model through the runners the recognizer builds on: whole utterances offline, and
// buffered CTC streaming fed in 100 ms pieces, both on held-out speech.
#include <gtest/gtest.h>

#include <memory>

#include "RealSpeech.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "asr/recognizer/buffered_stream_runner.h"
#include "asr/recognizer/offline_runner.h"
#include "asr/vad/silero_vad.h"
#include "runtime/ggml/backend.h"

namespace korvel_test::real {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::CtcModel;
using korvel::asr::RecognizerConfig;

RecognizerConfig streaming_config() {
    RecognizerConfig c;
    c.model_path = kTinyModel;
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    return c;
}

class TinyCtcRunners : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        backend_ = new ggml_runtime::BackendManager(ggml_runtime::Params{});
        model_ = AsrModel::load(*backend_, kTinyModel, {}).release();
        held_out_ = new std::vector<Utterance>(read_held_out());
        audio_ = new std::vector<std::vector<float>>();
        for (const Utterance& u : *held_out_) audio_->push_back(to_float(synthesise(u)));
    }
    static void TearDownTestSuite() {
        delete audio_;
        delete held_out_;
        delete model_;
        delete backend_;
    }

    // Runs every held-out utterance through `recognise` and checks the word error rate.
    template <typename Recognise>
    static void expect_word_error_rate_at_most(double bound, Recognise recognise) {
        WordErrors total;
        std::string wrong;
        for (size_t i = 0; i < held_out_->size(); ++i) {
            const std::string text = recognise((*audio_)[i]);
            const WordErrors e = word_errors((*held_out_)[i].text, text);
            if (e.errors > 0) wrong += "\n  \"" + (*held_out_)[i].text + "\" -> \"" + text + "\"";
            total += e;
        }
        EXPECT_LE(total.rate(), bound) << total.errors << " errors in " << total.words << " words:" << wrong;
        std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
    }

    static ggml_runtime::BackendManager* backend_;
    static AsrModel* model_;
    static std::vector<Utterance>* held_out_;
    static std::vector<std::vector<float>>* audio_;
};

ggml_runtime::BackendManager* TinyCtcRunners::backend_ = nullptr;
AsrModel* TinyCtcRunners::model_ = nullptr;
std::vector<Utterance>* TinyCtcRunners::held_out_ = nullptr;
std::vector<std::vector<float>>* TinyCtcRunners::audio_ = nullptr;

TEST_F(TinyCtcRunners, OfflineRunnerRecognisesHeldOutSpeechWithAtMostThreePercentWordErrors) {
    RecognizerConfig config;
    config.model_path = kTinyModel;
    korvel::asr::OfflineRunner runner(model_, config);
    expect_word_error_rate_at_most(0.03, [&](const std::vector<float>& samples) {
        runner.reset();
        runner.feed_audio(samples.data(), samples.size());
        return runner.finalize().text;
    });
}

// The bound is above the offline 3%: each window is normalised on its own, and a short utterance's
// first windows are mostly its own edges; the committed model gives 3.1% here.
TEST_F(TinyCtcRunners, BufferedStreamingIn100MsPiecesKeepsAtMostFourPercentWordErrors) {
    auto& ctc = dynamic_cast<CtcModel&>(*model_);
    expect_word_error_rate_at_most(0.04, [&](const std::vector<float>& samples) {
        korvel::asr::BufferedStreamRunner runner(&ctc, streaming_config(), nullptr);
        std::string finals;
        auto keep = [&](const korvel::asr::StreamingUpdate& u) {
            if (u.is_final && !u.text.empty()) finals += (finals.empty() ? "" : " ") + u.text;
        };
        for (size_t at = 0; at < samples.size(); at += kPiece) {
            runner.feed_audio(samples.data() + at, std::min(kPiece, samples.size() - at));
            keep(runner.step());
        }
        keep(runner.finalize());
        return finals;
    });
}

TEST_F(TinyCtcRunners, RealVoiceActivityEndsEachUtteranceAfter800MsOfSilenceAndFinalsJoinedKeepTheWords) {
    auto& ctc = dynamic_cast<CtcModel&>(*model_);
    auto vad =
        std::make_shared<korvel::asr::SileroVadModel>(*backend_, kVadModel, korvel::asr::BatchingConfig{});
    RecognizerConfig config = streaming_config();
    config.vad_model_path = kVadModel;
    // The binarizer's thresholds; the masker itself stays off.
    config.vad_masker.onset = 0.5f;
    config.vad_masker.offset = 0.35f;
    config.vad_endpointer.enabled = true;
    config.vad_endpointer.vad_based = true;
    config.vad_endpointer.eou_silence_ms = 800.0f;
    // Ten utterances per stream, each followed by 2 s of silence. Endpoints are looked for once per 1 s
    // chunk, so 2 s leaves a chunk boundary past 800 ms of silence before the next utterance: the
    // endpointer ends each utterance on its own, the last one perhaps only at the stream's end.
    constexpr size_t kPerStream = 10;
    const std::vector<float> silence(32000, 0.0f);
    WordErrors total;
    std::string wrong;
    for (size_t first = 0; first < held_out_->size(); first += kPerStream) {
        korvel::asr::BufferedStreamRunner runner(&ctc, config, vad);
        std::vector<float> stream;
        std::string reference;
        const size_t last = std::min(first + kPerStream, held_out_->size());
        for (size_t i = first; i < last; ++i) {
            stream.insert(stream.end(), (*audio_)[i].begin(), (*audio_)[i].end());
            stream.insert(stream.end(), silence.begin(), silence.end());
            reference += (reference.empty() ? "" : " ") + (*held_out_)[i].text;
        }
        std::string finals;
        size_t ended = 0;
        for (size_t at = 0; at < stream.size(); at += kPiece) {
            runner.feed_audio(stream.data() + at, std::min(kPiece, stream.size() - at));
            const korvel::asr::StreamingUpdate u = runner.step();
            if (u.is_final && !u.text.empty()) {
                finals += (finals.empty() ? "" : " ") + u.text;
                ++ended;
            }
        }
        const korvel::asr::StreamingUpdate tail = runner.finalize();
        if (!tail.text.empty()) finals += (finals.empty() ? "" : " ") + tail.text;
        EXPECT_GE(ended, last - first - 1)
            << "utterances ended by voice activity in the stream from " << first;
        EXPECT_EQ(ended + (tail.text.empty() ? 0 : 1), last - first) << "finals of the stream from " << first;
        const WordErrors e = word_errors(reference, finals);
        if (e.errors > 0) wrong += "\n  \"" + reference + "\" -> \"" + finals + "\"";
        total += e;
    }
    EXPECT_LE(total.rate(), 0.03) << total.errors << " errors in " << total.words << " words:" << wrong;
    std::printf("WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
}

}  // namespace
}  // namespace korvel_test::real
