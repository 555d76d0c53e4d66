// ctest-label: asr
// What the runners share: language tags, the offline position limit, the CTC decoder choice and the
// voice-activity stack.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelFiles.h"
#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/decoding/sentencepiece_text.h"
#include "asr/model/asr_model.h"
#include "asr/recognizer/offline_position_limit.h"
#include "asr/recognizer/runner_support.h"
#include "auxiliary_models.h"

namespace {

using namespace korvel::asr;
namespace tm = korvel::testmodels;

BatchingConfig plain() {
    return BatchingConfig{};
}

TEST(ExtractLangTags, RemovesTagsAndCollectsDistinctCodes) {
    struct Case {
        std::string text;
        std::string cleaned;
        std::vector<std::string> codes;
    };
    const std::vector<Case> cases = {
        {"<en> <en> yes", "yes", {"en"}},
        {"<en-US> hello <de> hallo", "hello hallo", {"en-US", "de"}},
        {"no  tags  here ", "no  tags  here ", {}},
        {"  <fr>  ", "", {"fr"}},
        {"<x> <toolong-abcde> kept", "<x> <toolong-abcde> kept", {}},
        {"a<deu>b", "ab", {"deu"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(extract_lang_tags(text), c.codes);
        EXPECT_EQ(text, c.cleaned);
    }
}

TEST(OfflinePositionLimit, BoundaryAsComputedByHand) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    korvel_test::ModelDir dir;
    // 16 kHz, hop 160, subsampling 8, 512 positions.
    auto symmetric = AsrModel::load(backend, dir.ctc_model("sym.gguf"), plain());
    auto causal = AsrModel::load(backend, dir.ctc_model("causal.gguf", [](tm::AsrModelRecipe& r, tm::GgufModelWriter&) {
        r.encoder.conv_context = ConvContext::Causal;
    }), plain());
    struct Case {
        const AsrModel* model;
        size_t n;
        int rate;
        bool exceeds;
    };
    // Symmetric: ceil(f/8) > 512 with f = floor((n + 1) / 160) + 1, so from n = 655359 on.
    // Causal: f -> floor(f/2) + 1 three times exceeds 512 from f = 4090, so from n = 654239 on.
    const Case cases[] = {
        {symmetric.get(), 0, 16000, false},         {symmetric.get(), 655358, 16000, false},
        {symmetric.get(), 655359, 16000, true},     {symmetric.get(), 655359, 0, true},
        {symmetric.get(), 655358, -5, false},       {symmetric.get(), 327679, 8000, false},
        {symmetric.get(), 327680, 8000, true},      {causal.get(), 654238, 16000, false},
        {causal.get(), 654239, 16000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " at " + std::to_string(c.rate));
        EXPECT_EQ(exceeds_offline_position_limit(*c.model, c.n, c.rate), c.exceeds);
    }
}

TEST(RunnerSupport, CtcDecoderIsGreedyUnlessTheExternalDecoderIsAsked) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = AsrModel::load(backend, korvel_test::kGeneratedModels + "/ctc.gguf", plain());
    RecognizerConfig config;
    EXPECT_NE(dynamic_cast<GreedyCtcDecoder*>(make_ctc_decoder(static_cast<CtcModel*>(model.get()), config).get()),
              nullptr);
    config.decoder.kind = 1;
    try {
        make_ctc_decoder(static_cast<CtcModel*>(model.get()), config);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "flashlight decoder requires KORVEL_WITH_FLASHLIGHT=ON");
    }
}

TEST(RunnerSupport, VadStackFollowsTheSettingsAndRefusesAnotherRate) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = AsrModel::load(backend, korvel_test::kGeneratedModels + "/ctc.gguf", plain());
    const std::string vad = korvel_test::kGeneratedModels + "/vad.gguf";
    korvel_test::ModelDir dir;
    const std::string vad8k = dir.metadata_only("vad8k.gguf", [](tm::GgufModelWriter& w) {
        tm::WeightSource src(3);
        tm::fill_vad_model(w, src);
        w.set_u32("vad.sample_rate", 8000);
    });
    struct Case {
        const char* what;
        std::string path;
        bool mask, endpoint, vad_based;
        bool detector, masker;
    };
    const Case cases[] = {
        {"nothing", "", true, true, true, false, false},
        {"mask", vad, true, false, false, true, true},
        {"vad endpointing", vad, false, true, true, true, false},
        {"decoder endpointing", vad, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VadMaskerCfg m;
        m.enabled = c.mask;
        m.onset = 0.5f;
        m.offset = 0.3f;
        VadEndpointerCfg e;
        e.enabled = c.endpoint;
        e.vad_based = c.vad_based;
        std::unique_ptr<SileroVad> detector;
        std::unique_ptr<VadMasker> masker;
        std::unique_ptr<VadEndpointer> endpointer;
        build_vad_stack(model.get(), c.path, m, e, nullptr, detector, masker, endpointer);
        EXPECT_EQ(detector != nullptr, c.detector);
        EXPECT_EQ(masker != nullptr, c.masker);
        EXPECT_NE(endpointer, nullptr);
        if (detector) EXPECT_EQ(detector->frame_samples(), 160);
    }
    VadMaskerCfg m;
    m.enabled = true;
    std::unique_ptr<SileroVad> detector;
    std::unique_ptr<VadMasker> masker;
    std::unique_ptr<VadEndpointer> endpointer;
    try {
        build_vad_stack(model.get(), vad8k, m, VadEndpointerCfg{}, nullptr, detector, masker, endpointer);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "voice-activity model runs at 8000 Hz but the recognition model at 16000 Hz");
    }
}

TEST(RunnerSupport, FireEouEndsTheUtteranceWithTheDecodersTranscript) {
    ggml_runtime::BackendManager backend(ggml_runtime::Params{});
    auto model = AsrModel::load(backend, korvel_test::kGeneratedModels + "/ctc.gguf", plain());
    auto decoder = make_ctc_decoder(static_cast<CtcModel*>(model.get()), RecognizerConfig{});
    auto* greedy = static_cast<GreedyCtcDecoder*>(decoder.get());
    decoder->set_compute_timestamps(true);
    const int ids[] = {3, 3, greedy->blank_id(), 5};
    const float probs[] = {0.9f, 0.9f, 0.9f, 0.8f};
    std::vector<int> tokens = greedy->step_compact(ids, probs, 4, 0);
    std::string text = detokenize_sentencepiece(tokens, decoder->vocab());
    AsrRequestOptions options;
    options.enable_word_time_offsets = true;
    StreamingUpdate update;
    fire_eou(decoder.get(), options, tokens, text, update);
    EXPECT_TRUE(update.is_final);
    EXPECT_FALSE(update.words.empty());
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(decoder->last_emit_frame() >= -1, true);

    StreamingUpdate bare;
    std::vector<int> t2{1};
    std::string s2 = "kept";
    fire_eou(nullptr, options, t2, s2, bare);
    EXPECT_TRUE(bare.is_final);
    EXPECT_EQ(bare.text, "kept");
    EXPECT_TRUE(t2.empty());
}

}  // namespace
