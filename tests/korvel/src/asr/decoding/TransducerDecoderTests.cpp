// ctest-label: asr
// Greedy RNN-T and TDT decoding on a scripted engine: symbol limits per frame, blank chunks, the
// punctuation bias, word boosting, duration jumps across chunks, word timings, and the decode-step
// bracket on failure.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/decoding/rnnt_engine.h"
#include "asr/decoding/rnnt_greedy_decoder.h"
#include "asr/decoding/tdt_greedy_decoder.h"

namespace korvel_test {
namespace {

using korvel::asr::RnntConfig;
using korvel::asr::RnntStreamState;

const std::string kMark = "\xE2\x96\x81";

// Encoder rows carry their stream frame in value 0, so the script sees which frame it decides.
std::vector<float> frames_from(long long first, int n, int width) {
    std::vector<float> v(size_t(n) * width, 0.0f);
    for (int i = 0; i < n; ++i) v[size_t(i) * width] = float(first + i);
    return v;
}

class ScriptedEngine : public korvel::asr::RnntEngine {
  public:
    // Token logit preferences per (frame, tokens emitted so far): the preferred id gets 1, others 0.
    std::function<int(int frame, int emitted)> script = [this](int, int) { return cfg.blank_id; };
    // TDT: (token, duration index) per (frame, emitted).
    std::function<std::pair<int, int>(int frame, int emitted)> tdt_script;
    std::function<void()> on_joint;

    RnntConfig cfg;
    std::vector<std::string> pieces;
    int begins = 0, ends = 0, predicts = 0, emitted = 0;
    std::vector<bool> bias_seen;
    std::vector<float> last_bias;

    ScriptedEngine() {
        cfg.enc_dim = 2;
        cfg.joint_dim = 2;
        cfg.vocab_size = 8;
        cfg.blank_id = 7;
        cfg.max_symbols_per_step = 10;
        pieces = {kMark + "a", "b", ".", kMark + ".", kMark + "c", "?", "!", "<blank>"};
    }
    const RnntConfig& rnnt_config() const override { return cfg; }
    const std::vector<std::string>& vocab() const override { return pieces; }
    std::unique_ptr<RnntStreamState> make_rnnt_stream_state() override { return std::make_unique<RnntStreamState>(); }
    void begin_decode_step() override { ++begins; }
    void end_decode_step() override { ++ends; }
    void predict_rnnt(RnntStreamState&, int, int) override { ++predicts; }
    void joint_argmax(RnntStreamState&, const float* enc, int width, int frames, int* ids, const float* bias) override {
        if (on_joint) on_joint();
        bias_seen.push_back(bias != nullptr);
        if (bias) last_bias.assign(bias, bias + cfg.vocab_size);
        for (int f = 0; f < frames; ++f) {
            std::vector<float> logits(size_t(cfg.vocab_size), 0.0f);
            logits[size_t(script(int(enc[size_t(f) * width]), emitted))] = 1.0f;
            if (bias)
                for (int k = 0; k < cfg.vocab_size; ++k) logits[size_t(k)] += bias[k];
            ids[f] = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        }
    }
    void joint_argmax_device(RnntStreamState&, const ggml_runtime::DeviceTensor&, int, int, int, int*,
                             const float*) override {
        throw std::logic_error("not scripted");
    }
    void predict_and_joint_rnnt_argmax_device(RnntStreamState&, int, int, const ggml_runtime::DeviceTensor&, int, int,
                                              int, int*, const float*) override {
        throw std::logic_error("not scripted");
    }
    void joint_tdt_argmax(RnntStreamState&, const float* enc, int, int, int* token, int* dur) override {
        auto [t, d] = tdt_script(int(enc[0]), emitted);
        *token = t;
        *dur = d;
    }
    void predict_and_joint_tdt_argmax(RnntStreamState& s, int, int, const float* enc, int width, int* token,
                                      int* dur) override {
        ++predicts;
        joint_tdt_argmax(s, enc, width, 1, token, dur);
    }
    std::vector<int> encode_phrase(const std::string& phrase) const override {
        if (phrase == "c") return {4};
        if (phrase == "a b") return {0, 1};
        return {};
    }
};

// Counts emissions into the engine so scripts can depend on them.
std::vector<int> step(korvel::asr::Decoder& d, ScriptedEngine& e, long long first, int n) {
    const auto enc = frames_from(first, n, e.cfg.joint_dim);
    const int before = int(e.emitted);
    std::vector<int> out = d.step(enc.data(), e.cfg.joint_dim, n, first);
    (void)before;
    return out;
}

TEST(RnntGreedyDecoder, SymbolLimitsPerFrame) {
    struct Case {
        const char* what;
        int max_symbols;
        std::function<int(int, int)> script;
        std::vector<int> want;
        long long last_emit;
    };
    const std::vector<Case> cases = {
        {"all blank", 10, [](int, int) { return 7; }, {}, -1},
        {"ten at frame 0", 10, [](int f, int) { return f == 0 ? 1 : 7; }, std::vector<int>(10, 1), 0},
        {"one per frame", 1, [](int f, int) { return f < 3 ? 2 : 7; }, {2, 2, 2}, 2},
        {"late first symbol", 2, [](int f, int) { return f == 5 ? 4 : 7; }, {4, 4}, 5},
    };
    for (const Case& c : cases) {
        ScriptedEngine e;
        e.cfg.max_symbols_per_step = c.max_symbols;
        e.script = c.script;
        korvel::asr::RnntGreedyDecoder d(&e, {});
        EXPECT_EQ(step(d, e, 0, 8), c.want) << c.what;
        EXPECT_EQ(d.last_emit_frame(), c.last_emit) << c.what;
        EXPECT_EQ(e.begins, 1);
        EXPECT_EQ(e.ends, 1);
        if (c.want.empty()) EXPECT_LE(e.predicts, 1) << c.what;
        EXPECT_EQ(d.stats().tokens_emitted, c.want.size());
        EXPECT_EQ(d.stats().frames_received, 8u);
    }
}

// Whatever windows the passes cover, the tokens are those of a decode that asks the joint frame by frame
// against the predictor output of the tokens so far; a burst of symbols costs a few joint frames each.
TEST(RnntGreedyDecoder, EmitsWhatAFrameByFrameDecodeEmits) {
    struct Case {
        const char* what;
        int max_symbols;
        std::function<int(int frame, int emitted)> script;  // 7 is blank
        bool bursts = false;  // symbols on every frame: a few joint frames per symbol
    };
    const std::vector<Case> cases = {
        {"the limit on every frame", 10, [](int, int) { return 1; }, true},
        {"one per frame", 10, [](int, int n) { return n % 2 == 0 ? 2 : 7; }, true},
        {"bursts between blank runs", 3, [](int f, int n) { return f % 9 < 2 && n % 4 != 3 ? 4 : 7; }},
        {"a symbol late in each chunk", 2, [](int f, int n) { return f % 7 == 6 && n % 3 != 2 ? 0 : 7; }},
        {"bursts across chunk ends", 4, [](int f, int n) { return (f % 7 == 6 || f % 7 == 0) && n % 5 != 4 ? 5 : 7; }},
        {"state decides alone", 10, [](int f, int n) { return (f * 3 + n) % 4 == 0 ? 7 : (f + n) % 6; }},
    };
    const int chunk = 7, chunks = 4;
    for (const Case& c : cases) {
        std::vector<int> want;
        for (int f = 0; f < chunk * chunks; ++f) {
            for (int k = 0; k < c.max_symbols; ++k) {
                const int t = c.script(f, int(want.size()));
                if (t == 7) break;
                want.push_back(t);
            }
        }
        ScriptedEngine e;
        e.cfg.max_symbols_per_step = c.max_symbols;
        // The predictor has run once per emitted token, after its first run on the start token.
        e.script = [&](int f, int) { return c.script(f, e.predicts - 1); };
        korvel::asr::RnntGreedyDecoder d(&e, {});
        std::vector<int> got;
        for (int k = 0; k < chunks; ++k) {
            const std::vector<int> tokens = step(d, e, k * chunk, chunk);
            got.insert(got.end(), tokens.begin(), tokens.end());
        }
        EXPECT_EQ(got, want) << c.what;
        EXPECT_EQ(d.stats().tokens_emitted, want.size()) << c.what;
        if (c.bursts) EXPECT_LE(d.stats().joint_frames, 2 * want.size() + uint64_t(2 * chunk * chunks)) << c.what;
    }
}

TEST(RnntGreedyDecoder, WidthMismatchFailsBeforeTheDecodeStep) {
    ScriptedEngine e;
    korvel::asr::RnntGreedyDecoder d(&e, {});
    const auto enc = frames_from(0, 2, 3);
    try {
        d.step(enc.data(), 3, 2, 0);
        FAIL() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "RnntGreedyDecoder: encoder input is not joint-projected (got 3, expected 2)");
    }
    EXPECT_EQ(e.begins, 0);
    EXPECT_TRUE(d.step(enc.data(), 2, 0, 0).empty());
    EXPECT_EQ(e.begins, 0);
}

TEST(RnntGreedyDecoder, AnEngineFailureMidStepStillEndsTheDecodeStep) {
    ScriptedEngine e;
    e.on_joint = [] { throw std::runtime_error("engine failed"); };
    korvel::asr::RnntGreedyDecoder d(&e, {});
    EXPECT_THROW(step(d, e, 0, 4), std::runtime_error);
    EXPECT_EQ(e.begins, 1);
    EXPECT_EQ(e.ends, 1);
}

TEST(RnntGreedyDecoder, PunctuationBiasOnlyWhileFinalizing) {
    ScriptedEngine e;
    korvel::asr::RnntGreedyDecoder d(&e, {});
    step(d, e, 0, 2);
    EXPECT_EQ(e.bias_seen, (std::vector<bool>{false}));
    d.set_finalizing(true);
    step(d, e, 2, 2);
    ASSERT_EQ(e.bias_seen.back(), true);
    // ".", "▁.", "?" and "!" gain 7.5; "▁c" and the blank do not.
    EXPECT_EQ(e.last_bias, (std::vector<float>{0, 0, 7.5f, 7.5f, 0, 7.5f, 7.5f, 0}));
}

TEST(RnntGreedyDecoder, BoostingNeverTurnsABlankFrameIntoAToken) {
    ScriptedEngine e;
    korvel::asr::DecoderConfig cfg;
    cfg.boost_weight = 1000.0;
    cfg.boost_max_scale = 5.0;
    korvel::asr::RnntGreedyDecoder d(&e, cfg);
    korvel::asr::AsrRequestOptions options;
    options.boosts.push_back({{"c"}, 2.0f});
    d.set_request_options(options);
    ASSERT_TRUE(d.boosting_active());
    EXPECT_FLOAT_EQ(d.effective_boost_weight(), 2000.0f);
    // Frames 0 and 2 are blank; frame 1 prefers "b" but the boost makes it "▁c".
    e.cfg.max_symbols_per_step = 1;
    e.script = [](int f, int) { return f == 1 ? 1 : 7; };
    EXPECT_EQ(step(d, e, 0, 3), (std::vector<int>{4}));
}

TEST(RnntGreedyDecoder, ClassTokenPhrasesLeaveBoostingOff) {
    ScriptedEngine e;
    korvel::asr::DecoderConfig cfg;
    cfg.boost_weight = 1.0;
    korvel::asr::RnntGreedyDecoder d(&e, cfg);
    korvel::asr::AsrRequestOptions options;
    options.boosts.push_back({{"$OOV_CLASS", "$X"}, 1.0f});
    testing::internal::CaptureStderr();
    d.set_request_options(options);
    d.set_request_options(options);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(d.boosting_active());
    EXPECT_EQ(err.find("no phrases could be tokenized"), err.rfind("no phrases could be tokenized"));
}

TEST(RnntGreedyDecoder, WordsAttachSentenceEndsToTheOpenWord) {
    ScriptedEngine e;
    e.cfg.max_symbols_per_step = 1;
    const std::vector<int> plan{0, 1, 3, 4};  // "▁a" "b" "▁." "▁c" on frames 0..3
    e.script = [&](int f, int) { return f >= 10 && f < 14 ? plan[size_t(f - 10)] : 7; };
    korvel::asr::RnntGreedyDecoder d(&e, {});
    d.set_compute_timestamps(true);
    step(d, e, 10, 5);
    d.finalize();
    ASSERT_EQ(d.word_timings().size(), 2u);
    EXPECT_EQ(d.word_timings()[0].word, "ab.");
    EXPECT_EQ(d.word_timings()[0].start_frame, 10);
    EXPECT_EQ(d.word_timings()[0].end_frame, 13);
    EXPECT_EQ(d.word_timings()[1].word, "c");
    EXPECT_EQ(d.word_timings()[1].confidence, 1.0f);
}

TEST(TdtGreedyDecoder, DurationsJumpFramesAndCarryAcrossChunks) {
    ScriptedEngine e;
    e.cfg.durations = {0, 1, 2, 3, 4};
    e.cfg.max_symbols_per_step = 3;
    std::vector<int> visited;
    // Frame 0: blank with duration 0 (one frame on). Frame 1: a token of duration 0, repeated up to the
    // limit, then one frame on. Frame 2: blank, 1. Frame 4 of 6: token of duration 4, reaching frame 8.
    e.tdt_script = [&](int f, int) -> std::pair<int, int> {
        visited.push_back(f);
        if (f == 1) return {1, 0};
        if (f == 4) return {4, 4};
        return {7, f == 0 ? 0 : 1};
    };
    korvel::asr::TdtGreedyDecoder d(&e);
    d.set_compute_timestamps(true);
    EXPECT_EQ(step(d, e, 0, 6), (std::vector<int>{1, 1, 1, 4}));
    EXPECT_EQ(d.carry_over(), 2);
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 1, 1, 2, 3, 4}));
    visited.clear();
    step(d, e, 6, 4);
    EXPECT_EQ(visited, (std::vector<int>{8, 9}));
    d.finalize();
    // "b" opens a word at frame 1 (end 1 + max(0, 1)); "▁c" starts a new one at 4 with duration 4.
    ASSERT_EQ(d.word_timings().size(), 2u);
    EXPECT_EQ(d.word_timings()[0].word, "bbb");
    EXPECT_EQ(d.word_timings()[0].end_frame, 2);
    EXPECT_EQ(d.word_timings()[1].start_frame, 4);
    EXPECT_EQ(d.word_timings()[1].end_frame, 8);
}

TEST(TdtGreedyDecoder, AMarkedFullStopStartsAWordOfItsOwn) {
    ScriptedEngine e;
    e.cfg.durations = {0, 1, 2, 3, 4};
    const std::vector<int> plan{0, 3};
    e.tdt_script = [&](int f, int) -> std::pair<int, int> { return {f < 2 ? plan[size_t(f)] : 7, 1}; };
    korvel::asr::TdtGreedyDecoder d(&e);
    d.set_compute_timestamps(true);
    step(d, e, 0, 3);
    d.finalize();
    ASSERT_EQ(d.word_timings().size(), 2u);
    EXPECT_EQ(d.word_timings()[1].word, ".");
}

TEST(TdtGreedyDecoder, RefusesAnEngineWithoutDurationsAndBadDurationIndices) {
    ScriptedEngine e;
    EXPECT_THROW(korvel::asr::TdtGreedyDecoder{&e}, std::invalid_argument);
    EXPECT_THROW(korvel::asr::TdtGreedyDecoder{nullptr}, std::invalid_argument);
    e.cfg.durations = {0, 1};
    e.tdt_script = [](int, int) -> std::pair<int, int> { return {7, 2}; };
    korvel::asr::TdtGreedyDecoder d(&e);
    try {
        step(d, e, 0, 2);
        FAIL() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ(err.what(), "TDT joint returned an invalid duration index");
    }
    EXPECT_EQ(e.ends, e.begins);
}

}  // namespace
}  // namespace korvel_test
