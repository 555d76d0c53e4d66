// ctest-label: asr
// Greedy CTC decoding on hand-made per-frame ids and logits, and SentencePiece detokenisation.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "asr/decoding/greedy_ctc_decoder.h"
#include "asr/decoding/sentencepiece_text.h"

namespace korvel::asr {
namespace {

const std::string kMark = "\xE2\x96\x81";
// 0 "▁he", 1 "llo", 2 "▁.", 3 "▁world", 4 "▁", blank 5.
const std::vector<std::string> kVocab = {kMark + "he", "llo", kMark + ".", kMark + "world", kMark};
constexpr int kBlank = 5;
constexpr int A = 3;
constexpr int _ = kBlank;

GreedyCtcDecoder make_decoder() {
    return GreedyCtcDecoder(CtcConfig{8, 5, kBlank}, kVocab);
}

std::vector<int> run(GreedyCtcDecoder& d, const std::vector<int>& ids, long long first) {
    const std::vector<float> probs(ids.size(), 0.9f);
    return d.step_compact(ids.data(), probs.data(), int(ids.size()), first);
}

struct Call {
    std::vector<int> ids;
    long long first_frame;
    std::vector<int> emitted;
};

struct Case {
    const char* name;
    std::vector<Call> calls;
    long long last_emit_frame;
};

TEST(GreedyCtcDecoder, CollapsesRepeatsAndBlanksAcrossCalls) {
    const std::vector<Case> cases = {
        {"RepeatAfterBlankIsANewToken", {{{A, A, _, A}, 0, {A, A}}}, 3},
        {"BoundaryRepeatWithinThreeFramesIsSuppressed", {{{_, A}, 8, {A}}, {{_, A}, 10, {}}}, 11},
        {"BoundaryRepeatThreeFramesLaterIsEmitted", {{{_, A}, 8, {A}}, {{_, _, A}, 10, {A}}}, 12},
        {"FirstFrameRepeatingThePreviousCallIsNotEmitted", {{{0, A}, 0, {0, A}}, {{A, 1}, 2, {1}}}, 3},
        {"BlankOnlyEmitsNothing", {{{_, _, _}, 0, {}}}, -1},
        {"DifferentIdsEachEmit", {{{0, 1, 1, 2}, 0, {0, 1, 2}}}, 3},
        {"EmptyCallChangesNothing", {{{}, 0, {}}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GreedyCtcDecoder d = make_decoder();
        for (const Call& call : c.calls) EXPECT_EQ(run(d, call.ids, call.first_frame), call.emitted);
        EXPECT_EQ(d.last_emit_frame(), c.last_emit_frame);
    }
}

TEST(GreedyCtcDecoder, StepTakesTheFirstMaximumOfEachLogProbabilityRow) {
    GreedyCtcDecoder d = make_decoder();
    // Row 0: tie between 1 and 3 -> 1; row 1: blank; row 2: 0.
    const int w = 6;
    std::vector<float> rows = {-9,    -0.5f, -3, -0.5f, -9, -9,     //
                               -9,    -9,    -9, -9,    -9, -0.1f,  //
                               -0.2f, -9,    -9, -9,    -9, -9};
    EXPECT_EQ(d.step(rows.data(), w, 3, 0), (std::vector<int>{1, 0}));
    EXPECT_NEAR(d.confidence(), (std::exp(-0.5f) + std::exp(-0.2f)) / 2, 1e-6);
}

TEST(GreedyCtcDecoder, WidthOneAlwaysYieldsIdZero) {
    GreedyCtcDecoder d = make_decoder();
    const std::vector<float> rows = {-1.0f, -2.0f};
    EXPECT_EQ(d.step(rows.data(), 1, 2, 0), (std::vector<int>{0}));
}

TEST(GreedyCtcDecoder, ConfidenceIsTheMeanEmittedProbabilityOrOne) {
    GreedyCtcDecoder d = make_decoder();
    EXPECT_FLOAT_EQ(d.confidence(), 1.0f);
    const std::vector<int> ids = {0, _, 1};
    const std::vector<float> probs = {0.5f, 0.99f, 0.7f};
    d.step_compact(ids.data(), probs.data(), 3, 0);
    EXPECT_NEAR(d.confidence(), 0.6f, 1e-6);
}

TEST(GreedyCtcDecoder, WordTimingsJoinPiecesAndAttachTerminators) {
    GreedyCtcDecoder d = make_decoder();
    d.set_compute_timestamps(true);
    const std::vector<int> ids = {0, 1, 2, _, 3};
    const std::vector<float> probs = {0.9f, 0.6f, 0.8f, 0.99f, 0.7f};
    d.step_compact(ids.data(), probs.data(), 5, 10);
    ASSERT_EQ(d.word_timings().size(), 1u);  // the open word waits for finalize
    d.finalize();
    ASSERT_EQ(d.word_timings().size(), 2u);
    const WordTiming& hello = d.word_timings()[0];
    EXPECT_EQ(hello.word, "hello.");
    EXPECT_EQ(hello.start_frame, 10);
    EXPECT_EQ(hello.end_frame, 13);
    EXPECT_FLOAT_EQ(hello.confidence, 0.6f);
    EXPECT_EQ(d.word_timings()[1].word, "world");
    EXPECT_EQ(d.word_timings()[1].start_frame, 14);
}

TEST(GreedyCtcDecoder, APieceWithoutAMarkOpensAWordByItself) {
    GreedyCtcDecoder d = make_decoder();
    d.set_compute_timestamps(true);
    run(d, {1}, 0);
    d.finalize();
    ASSERT_EQ(d.word_timings().size(), 1u);
    EXPECT_EQ(d.word_timings()[0].word, "llo");
}

TEST(GreedyCtcDecoder, ResetsKeepOrClearTheLastEmitFrame) {
    GreedyCtcDecoder d = make_decoder();
    d.set_compute_timestamps(true);
    run(d, {0, 1}, 0);
    d.reset_utterance();
    EXPECT_EQ(d.last_emit_frame(), 1);
    EXPECT_FLOAT_EQ(d.confidence(), 1.0f);
    EXPECT_TRUE(d.word_timings().empty());
    EXPECT_EQ(run(d, {1}, 2), (std::vector<int>{1}));  // the repeat guard was cleared too
    d.reset();
    EXPECT_EQ(d.last_emit_frame(), -1);
}

TEST(GreedyCtcDecoder, RequestOptionsSwitchTimestampsAndDeviceInputIsRefused) {
    GreedyCtcDecoder d = make_decoder();
    AsrRequestOptions options;
    options.enable_speaker_diarization = true;
    d.set_request_options(options);
    run(d, {0}, 0);
    d.finalize();
    EXPECT_EQ(d.word_timings().size(), 1u);
    try {
        d.step_device(ggml_runtime::DeviceTensor{}, 4, 1, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "decoder does not accept device-resident encoder output");
    }
}

TEST(SentencePieceText, DetokenisesMarksAndTerminators) {
    const std::vector<std::string> v = {kMark + "hello", kMark + "world", kMark + ".", kMark, "ab"};
    struct Row {
        std::vector<int> ids;
        std::string text;
    };
    for (const Row& r : {Row{{0, 1, 2}, "hello world."}, Row{{}, ""}, Row{{3, 3}, ""},
                         Row{{4, 0}, "ab hello"}, Row{{-1, 0, 99}, "hello"}}) {
        EXPECT_EQ(detokenize_sentencepiece(r.ids, v), r.text);
    }
    std::string out = "so";
    append_sentencepiece_tokens(out, {0}, v);
    EXPECT_EQ(out, "so hello");
}

TEST(SentencePieceText, SentenceTerminators) {
    for (const std::string& p :
         std::vector<std::string>{".", "?", "!", "\xE0\xA5\xA4", "\xE0\xA5\xA5", kMark + ".", kMark + "?"})
        EXPECT_TRUE(sp_is_sentence_terminator(p)) << p;
    for (const std::string& p : std::vector<std::string>{kMark, "..", kMark + "a", ","})
        EXPECT_FALSE(sp_is_sentence_terminator(p)) << p;
}

}  // namespace
}  // namespace korvel::asr
