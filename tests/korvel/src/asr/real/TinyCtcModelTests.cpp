// ctest-label: asr-real
// The committed model trained on espeak-ng speech (tools/train-tiny-asr): its checksum and keys, the
// library's front end and network against the trainer's own outputs, and recognition of held-out speech
// through the CTC model and greedy decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "RealSpeech.h"
#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/decoding/sentencepiece_text.h"
#include "asr/model/asr_model.h"
#include "asr/model/ctc_model.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/backend.h"
#include "sentencepiece_processor.h"

namespace korvel_test::real {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::CtcModel;

const std::string kGoldenIndex = kTinyModelDir + "/tiny-ctc-golden.json";
const std::string kGoldenData = kTinyModelDir + "/tiny-ctc-golden.bin";

struct Golden {
    Utterance utterance;
    std::string pcm_sha256;
    std::vector<float> features;
    int feature_frames = 0;
    std::vector<float> logprobs;
    int logprob_frames = 0;
    int classes = 0;
    std::string greedy_text;
};

std::vector<Golden> read_golden() {
    const nlohmann::json index = nlohmann::json::parse(read_text_file(kGoldenIndex));
    std::vector<Golden> out;
    for (const nlohmann::json& u : index.at("utterances")) {
        Golden g;
        g.utterance.accent = u.at("accent");
        g.utterance.variant = u.at("variant");
        g.utterance.speed = u.at("speed");
        g.utterance.pitch = u.at("pitch");
        g.utterance.gap = u.at("gap");
        g.utterance.text = u.at("text");
        g.pcm_sha256 = u.at("pcm_sha256");
        const auto& f = u.at("features");
        g.feature_frames = f.at("shape")[0];
        g.features = read_floats(kGoldenData, f.at("offset"), size_t(g.feature_frames) * int(f.at("shape")[1]));
        const auto& l = u.at("logprobs");
        g.logprob_frames = l.at("shape")[0];
        g.classes = l.at("shape")[1];
        g.logprobs = read_floats(kGoldenData, l.at("offset"), size_t(g.logprob_frames) * g.classes);
        g.greedy_text = u.at("greedy_text");
        out.push_back(std::move(g));
    }
    return out;
}

// The golden's audio, failing the test when this machine's espeak-ng speaks differently.
std::vector<int16_t> golden_audio(const Golden& g) {
    std::vector<int16_t> pcm = synthesise(g.utterance);
    const std::string got = sha256_hex(pcm.data(), pcm.size() * sizeof(int16_t));
    if (got != g.pcm_sha256) {
        ADD_FAILURE() << "espeak-ng + sox gave other audio for \"" << g.utterance.text << "\" than when the golden "
                      << "file was made (SHA-256 " << got << ", expected " << g.pcm_sha256 << "); this machine has "
                      << espeak_version() << "; the golden was made with "
                      << nlohmann::json::parse(read_text_file(kGoldenIndex)).value("espeak_ng", "?");
    }
    return pcm;
}

std::string greedy_text(const std::vector<float>& logprobs, int frames, int classes, const CtcModel& model) {
    korvel::asr::GreedyCtcDecoder decoder(model.ctc_config(), model.vocab());
    const std::vector<int> ids = decoder.step(logprobs.data(), classes, frames, 0);
    return korvel::asr::detokenize_sentencepiece(ids, model.vocab());
}

class TinyCtcModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        backend_ = new ggml_runtime::BackendManager(ggml_runtime::Params{});
        model_ = AsrModel::load(*backend_, kTinyModel, {}).release();
    }
    static void TearDownTestSuite() {
        delete model_;
        delete backend_;
        model_ = nullptr;
        backend_ = nullptr;
    }
    static CtcModel& ctc() { return dynamic_cast<CtcModel&>(*model_); }

    static ggml_runtime::BackendManager* backend_;
    static AsrModel* model_;
};

ggml_runtime::BackendManager* TinyCtcModel::backend_ = nullptr;
AsrModel* TinyCtcModel::model_ = nullptr;

TEST_F(TinyCtcModel, CommittedFileMatchesItsChecksumAndLoadsAsCtcWithTheEmbeddedTokenizer) {
    std::istringstream sums(read_text_file(kTinyModelDir + "/SHA256SUMS"));
    std::string expected;
    for (std::string hash, name; sums >> hash >> name;) {
        if (name == "tiny-ctc-en.gguf" || name == "*tiny-ctc-en.gguf") expected = hash;
    }
    ASSERT_FALSE(expected.empty()) << "SHA256SUMS has no line for tiny-ctc-en.gguf";
    const std::string bytes = read_text_file(kTinyModel);
    EXPECT_EQ(sha256_hex(bytes.data(), bytes.size()), expected);

    EXPECT_EQ(model_->head_kind(), 0);
    EXPECT_EQ(ctc().ctc_config().num_classes, 76);
    EXPECT_EQ(ctc().ctc_config().blank_id, 76);
    ASSERT_NE(model_->tokenizer(), nullptr);
    EXPECT_EQ(model_->tokenizer()->GetPieceSize(), 76);
    // Every vocabulary word is one piece, as the trainer made sure.
    std::vector<std::string> pieces;
    model_->tokenizer()->Encode("seven purple wednesday chapter", &pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"\u2581seven", "\u2581purple", "\u2581wednesday", "\u2581chapter"}));
    const auto& fe = model_->frontend_config();
    EXPECT_TRUE(fe.stft_center_window);
    EXPECT_FALSE(fe.hann_periodic);
    EXPECT_FALSE(fe.mask_invalid_frames);
}

TEST_F(TinyCtcModel, LibraryLogMelEqualsTheTrainerFeaturesOfTheGoldenUtterances) {
    korvel::asr::MelSpectrogramExtractor fe(model_->frontend_config(), nullptr, {});
    model_->apply_model_mel_basis(fe);
    for (const Golden& g : read_golden()) {
        SCOPED_TRACE(g.utterance.text);
        const std::vector<float> samples = to_float(golden_audio(g));
        std::vector<float> mel;
        int frames = 0;
        fe.compute(samples.data(), samples.size(), mel, frames, true, true);
        ASSERT_EQ(frames, g.feature_frames);
        float worst = 0.0f;
        for (size_t i = 0; i < mel.size(); ++i) worst = std::max(worst, std::fabs(mel[i] - g.features[i]));
        EXPECT_LE(worst, 1e-3f);
    }
}

TEST_F(TinyCtcModel, LogProbabilitiesOnTheTrainerFeaturesAgreeWithPyTorch) {
    for (const Golden& g : read_golden()) {
        SCOPED_TRACE(g.utterance.text);
        std::vector<float> logp;
        int frames = 0, classes = 0;
        ctc().infer_ctc_from_mel(g.features.data(), g.feature_frames, logp, frames, classes);
        ASSERT_EQ(frames, g.logprob_frames);
        ASSERT_EQ(classes, g.classes);
        int compared = 0, argmax_frames = 0;
        for (int f = 0; f < frames; ++f) {
            const float* ours = &logp[size_t(f) * classes];
            const float* theirs = &g.logprobs[size_t(f) * classes];
            for (int c = 0; c < classes; ++c) {
                if (theirs[c] <= -10.0f) continue;
                ++compared;
                EXPECT_NEAR(ours[c], theirs[c], 0.05f) << "frame " << f << " class " << c;
            }
            std::vector<int> order(classes);
            for (int c = 0; c < classes; ++c) order[c] = c;
            std::partial_sort(order.begin(), order.begin() + 2, order.end(),
                              [&](int a, int b) { return theirs[a] > theirs[b]; });
            if (theirs[order[0]] - theirs[order[1]] <= 0.2f) continue;
            ++argmax_frames;
            EXPECT_EQ(std::max_element(ours, ours + classes) - ours, order[0]) << "frame " << f;
        }
        EXPECT_GT(compared, frames);
        EXPECT_GT(argmax_frames, frames / 2);
        EXPECT_EQ(greedy_text(logp, frames, classes, ctc()), g.greedy_text);
    }
}

TEST_F(TinyCtcModel, HeldOutAccentIsRecognisedWithAtMostThreePercentWordErrors) {
    const std::vector<Utterance> held_out = read_held_out();
    ASSERT_EQ(held_out.size(), 200u);
    WordErrors total;
    std::string worst;
    for (const Utterance& u : held_out) {
        const std::vector<float> samples = to_float(synthesise(u));
        std::vector<int> ids;
        std::vector<float> probs;
        int frames = 0;
        ctc().infer_ctc_greedy(samples.data(), samples.size(), ids, probs, frames);
        korvel::asr::GreedyCtcDecoder decoder(ctc().ctc_config(), model_->vocab());
        const std::string text =
            korvel::asr::detokenize_sentencepiece(decoder.step_compact(ids.data(), probs.data(), frames, 0),
                                                  model_->vocab());
        const WordErrors e = word_errors(u.text, text);
        if (e.errors > 0) worst += "\n  \"" + u.text + "\" -> \"" + text + "\"";
        total += e;
    }
    RecordProperty("word_errors", total.errors);
    RecordProperty("reference_words", total.words);
    EXPECT_LE(total.rate(), 0.03) << total.errors << " errors in " << total.words << " words:" << worst;
    std::printf("held-out WER %.2f%% (%d/%d)\n", 100.0 * total.rate(), total.errors, total.words);
}

}  // namespace
}  // namespace korvel_test::real
