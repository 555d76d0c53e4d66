// ctest-label: asr-real
// The committed live model (tools/train-tiny-asr, train_rnnt.py): its checksum and keys, and the library's
// streaming front end, cache-aware encoder chunks with the caches they leave, joint network and greedy
// decoding against the trainer's own outputs on held-out speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "EncoderHarness.h"
#include "RealSpeech.h"
#include "asr/model/asr_model.h"
#include "asr/model/rnnt_model.h"
#include "asr/model/rnnt_networks.h"
#include "asr/recognizer/cache_stream_runner.h"
#include "korvel/mel_frames.h"
#include "runtime/ggml/backend.h"
#include "runtime/ggml/loader.h"
#include "sentencepiece_processor.h"

namespace korvel_test::real {
namespace {

using korvel::asr::AsrModel;
using korvel::asr::RnntModel;

const std::string kGoldenIndex = kTinyModelDir + "/tiny-rnnt-golden.json";
const std::string kGoldenData = kTinyModelDir + "/tiny-rnnt-golden.bin";
constexpr int kPrimeFrames = 9;  // zero frames the runner puts before an utterance

struct Tensor {
    std::vector<float> values;
    int rows = 0;
    int width = 0;
    const float* row(int r) const { return values.data() + size_t(r) * size_t(width); }
};

Tensor read_tensor(const nlohmann::json& t) {
    Tensor out;
    out.rows = t.at("shape")[0];
    out.width = t.at("shape")[1];
    out.values = read_floats(kGoldenData, t.at("offset"), size_t(out.rows) * size_t(out.width));
    return out;
}

struct LayerTaps {
    Tensor key, value, conv_input;  // [encoder frames, d_model] each
};

struct Golden {
    Utterance utterance;
    std::string pcm_sha256;
    Tensor features;  // [feature frames, 80], unnormalised
    Tensor encoder;   // [encoder frames, joint_dim], joint-projected
    std::vector<LayerTaps> layers;
    Tensor logits_after_blank;  // [encoder frames, classes]
    std::vector<int> ids;
    std::string text;
};

struct GoldenSet {
    int chunk = 0;
    int left = 0;
    std::vector<Golden> utterances;
};

GoldenSet read_golden() {
    const nlohmann::json index = nlohmann::json::parse(read_text_file(kGoldenIndex));
    GoldenSet set;
    set.chunk = index.at("chunk_frames");
    set.left = index.at("left_frames");
    for (const nlohmann::json& u : index.at("utterances")) {
        Golden g;
        g.utterance.accent = u.at("accent");
        g.utterance.variant = u.at("variant");
        g.utterance.speed = u.at("speed");
        g.utterance.pitch = u.at("pitch");
        g.utterance.gap = u.at("gap");
        g.utterance.text = u.at("text");
        g.pcm_sha256 = u.at("pcm_sha256");
        g.features = read_tensor(u.at("features"));
        g.encoder = read_tensor(u.at("encoder"));
        if (u.contains("layers")) {
            for (const nlohmann::json& l : u.at("layers"))
                g.layers.push_back({read_tensor(l.at("key")), read_tensor(l.at("value")), read_tensor(l.at("conv_input"))});
            g.logits_after_blank = read_tensor(u.at("joint_logits_after_blank"));
        }
        g.ids = u.at("greedy_ids").get<std::vector<int>>();
        g.text = u.at("greedy_text");
        set.utterances.push_back(std::move(g));
    }
    return set;
}

std::vector<int16_t> golden_audio(const Golden& g) {
    std::vector<int16_t> pcm = synthesise(g.utterance);
    const std::string got = sha256_hex(pcm.data(), pcm.size() * sizeof(int16_t));
    if (got != g.pcm_sha256) {
        ADD_FAILURE() << "espeak-ng + sox gave other audio for \"" << g.utterance.text << "\" than when the golden "
                      << "file was made; this machine has " << espeak_version() << "; the golden was made with "
                      << nlohmann::json::parse(read_text_file(kGoldenIndex)).value("espeak_ng", "?");
    }
    return pcm;
}

// max |got - want| over max(1, max |want|).
double relative_error(const float* got, const float* want, size_t n) {
    double worst = 0.0, scale = 1.0;
    for (size_t i = 0; i < n; ++i) {
        worst = std::max(worst, double(std::fabs(got[i] - want[i])));
        scale = std::max(scale, double(std::fabs(want[i])));
    }
    return worst / scale;
}

class TinyRnntModel : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        backend_ = new ggml_runtime::BackendManager(ggml_runtime::Params{});
        model_ = AsrModel::load(*backend_, kLiveModel, {}).release();
        golden_ = new GoldenSet(read_golden());
    }
    static void TearDownTestSuite() {
        delete golden_;
        delete model_;
        delete backend_;
    }
    static RnntModel& rnnt() { return dynamic_cast<RnntModel&>(*model_); }

    static ggml_runtime::BackendManager* backend_;
    static AsrModel* model_;
    static GoldenSet* golden_;
};

ggml_runtime::BackendManager* TinyRnntModel::backend_ = nullptr;
AsrModel* TinyRnntModel::model_ = nullptr;
GoldenSet* TinyRnntModel::golden_ = nullptr;

TEST_F(TinyRnntModel, CommittedFileMatchesItsChecksumAndIsACacheAwareTransducerOverTheCtcModelsPieces) {
    const std::string expected = listed_sha256("tiny-rnnt-en.gguf");
    ASSERT_FALSE(expected.empty()) << "SHA256SUMS has no line for tiny-rnnt-en.gguf";
    const std::string bytes = read_text_file(kLiveModel);
    EXPECT_EQ(sha256_hex(bytes.data(), bytes.size()), expected);
    EXPECT_LE(bytes.size(), 4u << 20);

    EXPECT_EQ(model_->head_kind(), 1);
    ASSERT_TRUE(rnnt().supports_cache_aware());
    EXPECT_EQ(rnnt().rnnt_config().vocab_size, 77);
    EXPECT_EQ(rnnt().rnnt_config().blank_id, 76);
    const ggml_runtime::GGUFLoader ctc(kTinyModel);
    EXPECT_EQ(model_->vocab(), ctc.get_str_array("asr.tokenizer.vocab"));
    ASSERT_NE(model_->tokenizer(), nullptr);
    std::vector<std::string> pieces;
    model_->tokenizer()->Encode("seven purple wednesday chapter", &pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"\u2581seven", "\u2581purple", "\u2581wednesday", "\u2581chapter"}));
    // The file's chunk is the one the golden outputs were made with; the features are not normalised.
    EXPECT_EQ(model_->encoder_config().train_right_ctx + 1, golden_->chunk);
    EXPECT_EQ(model_->encoder_config().train_left_ctx, golden_->left);
    EXPECT_FALSE(model_->frontend_config().normalize);
}

TEST_F(TinyRnntModel, StreamingLogMelOf100MsPiecesEqualsTheTrainerFeatures) {
    for (const Golden& g : golden_->utterances) {
        SCOPED_TRACE(g.utterance.text);
        const std::vector<float> samples = to_float(golden_audio(g));
        std::vector<float> audio, mel, fresh;
        int64_t frames = 0;
        for (size_t at = 0; at < samples.size(); at += kPiece) {
            audio.insert(audio.end(), samples.begin() + long(at), samples.begin() + long(std::min(samples.size(), at + kPiece)));
            frames += korvel::asr::produce_new_mel_frames(model_->streaming_frontend(), audio, 0, frames, fresh);
            mel.insert(mel.end(), fresh.begin(), fresh.end());
        }
        ASSERT_EQ(frames, g.features.rows);
        EXPECT_LE(relative_error(mel.data(), g.features.values.data(), mel.size()), 2e-3);
    }
}

TEST_F(TinyRnntModel, EncoderChunksAndTheCachesTheyLeaveAgreeWithPyTorch) {
    RnntModel& m = rnnt();
    const korvel::asr::EncoderConfig& e = m.encoder_config();
    const int c = m.cache_chunk_frames(), l = golden_->left, d = e.d_model, k1 = e.conv_kernel_size - 1;
    const int shift = c * e.subsampling_factor, window = kPrimeFrames + shift, mels = e.feat_in;
    ggml_runtime::Session& session = *m.cache_encoder()->session();
    auto read = [&](const std::string& name) {
        ggml_tensor* t = session.weights->get_tensor_by_name(name).tensor;
        std::vector<float> v(size_t(ggml_nelements(t)));
        ggml_backend_tensor_get(t, v.data(), 0, ggml_nbytes(t));
        return v;
    };
    // Frames [end - count, end) of a tap, zeros before the utterance's first frame.
    auto expected_tail = [&](const Tensor& tap, int end, int count) {
        std::vector<float> out(size_t(count) * size_t(d), 0.0f);
        for (int j = 0; j < count; ++j) {
            const int f = end - count + j;
            if (f >= 0) std::copy_n(tap.row(f), d, out.begin() + long(j) * d);
        }
        return out;
    };
    for (const Golden& g : golden_->utterances) {
        if (g.layers.empty()) continue;
        SCOPED_TRACE(g.utterance.text);
        std::vector<float> stream(size_t(kPrimeFrames) * mels, 0.0f);
        stream.insert(stream.end(), g.features.values.begin(), g.features.values.end());
        stream.resize(stream.size() + size_t(kPrimeFrames + 2 * shift) * mels, 0.0f);
        const int chunks = (g.features.rows + kPrimeFrames) / shift + 2;
        ASSERT_EQ(chunks * c, g.encoder.rows);
        auto state = m.make_cache_state();
        std::vector<float> mask(size_t(l + c)), out;
        int filled = 0, frames = 0;
        double worst = 0.0, worst_cache = 0.0;
        for (int k = 0; k < chunks; ++k) {
            for (int i = 0; i < l + c; ++i) mask[size_t(i)] = i < l - filled ? -1e9f : 0.0f;
            m.encode_cache_aware(state, stream.data() + size_t(k) * size_t(shift) * mels, window, mask.data(), l + c,
                                 out, frames, -1, nullptr);
            ASSERT_EQ(frames, c);
            filled = std::min(filled + c, l);
            worst = std::max(worst, relative_error(out.data(), g.encoder.row(k * c), size_t(c) * g.encoder.width));
            const int end = (k + 1) * c;
            for (size_t layer = 0; layer < g.layers.size(); ++layer) {
                const std::vector<float> kv = read("encoder.cache.kv." + std::to_string(layer));
                const size_t slot = size_t(state.slot()) * size_t(l) * d, plane = kv.size() / 2;
                const std::vector<float> keys = expected_tail(g.layers[layer].key, end, l);
                const std::vector<float> values = expected_tail(g.layers[layer].value, end, l);
                worst_cache = std::max(worst_cache, relative_error(kv.data() + slot, keys.data(), keys.size()));
                worst_cache = std::max(worst_cache, relative_error(kv.data() + plane + slot, values.data(), values.size()));
                const std::vector<float> conv = read("encoder.cache.conv." + std::to_string(layer));
                const std::vector<float> inputs = expected_tail(g.layers[layer].conv_input, end, k1);
                worst_cache = std::max(worst_cache, relative_error(conv.data() + size_t(state.slot()) * k1 * d,
                                                                   inputs.data(), inputs.size()));
            }
        }
        EXPECT_LE(worst, 1e-4) << "joint-projected encoder frames";
        EXPECT_LE(worst_cache, 1e-4) << "key, value and convolution caches";
        std::printf("encoder frames %.2e, caches %.2e (relative)\n", worst, worst_cache);
    }
}

TEST_F(TinyRnntModel, JointLogitsAfterTheBlankAgreeWithPyTorchOnTheTrainerFrames) {
    const korvel::asr::RnntConfig cfg = rnnt().rnnt_config();
    korvel::asr::RnntPredictorModule pred("rnnt_predictor", cfg);
    korvel::asr::RnntJointModule joint("rnnt_joint", cfg);
    BlockRunner runner(kLiveModel, {&pred, &joint}, [&](auto* s, ggml_runtime::TensorBag in, auto* g) {
        ggml_runtime::TensorBag pred_in;
        for (size_t i = 1; i < in.tensor_count(); ++i) pred_in.add_tensor(in.get_tensor(i));
        const ggml_runtime::TensorBag state = pred.build_graph(s, pred_in, g);
        const ggml_runtime::ggml_bf_tensor p = joint.build_predictor_projection(s, state.get_tensor(0), g);
        return joint.build_joint_tail(s, in.get_tensor(0), p, g, false, nullptr);
    });
    for (const Golden& g : golden_->utterances) {
        if (g.layers.empty()) continue;
        SCOPED_TRACE(g.utterance.text);
        const int n = g.encoder.rows, h = cfg.pred_hidden, v = cfg.vocab_size;
        std::vector<HostInput> inputs{{"enc", g.encoder.values, {}, {cfg.joint_dim, n}},
                                      {"ids", {}, {cfg.blank_id}, {1}}};
        for (int k = 0; k < 2 * cfg.pred_num_layers; ++k)
            inputs.push_back({"state" + std::to_string(k), std::vector<float>(size_t(h), 0.0f), {}, {h, 1}});
        const auto logits = runner.run(inputs, 1, size_t(v) * n);
        ASSERT_EQ(logits[0].ne[0], v);
        ASSERT_EQ(logits[0].ne[1], n);
        EXPECT_LE(relative_error(logits[0].values.data(), g.logits_after_blank.values.data(), logits[0].values.size()),
                  1e-3);
        for (int f = 0; f < n; ++f) {
            const float* want = g.logits_after_blank.row(f);
            const float* got = logits[0].values.data() + size_t(f) * v;
            EXPECT_EQ(std::max_element(got, got + v) - got, std::max_element(want, want + v) - want) << "frame " << f;
        }
    }
}

TEST_F(TinyRnntModel, CacheStreamRunnerIn100MsPiecesGivesTheTrainersGreedyText) {
    korvel::asr::RecognizerConfig config;
    config.model_path = kLiveModel;
    config.rnnt_right_context = -1;
    for (const Golden& g : golden_->utterances) {
        SCOPED_TRACE(g.utterance.text);
        const std::vector<float> samples = to_float(golden_audio(g));
        korvel::asr::CacheStreamRunner runner(&rnnt(), config, nullptr);
        std::vector<int> ids;
        for (size_t at = 0; at < samples.size(); at += kPiece) {
            runner.feed_audio(samples.data() + at, std::min(kPiece, samples.size() - at));
            const korvel::asr::StreamingUpdate u = runner.step();
            ASSERT_FALSE(u.is_final);
            ids.insert(ids.end(), u.tokens.begin(), u.tokens.end());
        }
        const korvel::asr::StreamingUpdate last = runner.finalize();
        ids.insert(ids.end(), last.tokens.begin(), last.tokens.end());
        EXPECT_EQ(ids, g.ids);
        EXPECT_EQ(last.text, g.text);
    }
}

}  // namespace
}  // namespace korvel_test::real
