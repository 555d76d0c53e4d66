// ctest-label: asr
// The speaker cache (FIFO overflow, silence mean, compression) and the channel birth gate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "asr/diarization/aosc_state.h"
#include "asr/diarization/channel_birth_gate.h"

namespace {

using korvel::asr::AoscState;
using korvel::asr::ChannelBirthGate;
using korvel::asr::DiarGeometry;
using korvel::asr::DiarScoringConfig;

DiarGeometry geometry(int cache, int fifo, int period) {
    DiarGeometry g;
    g.spkcache_len = cache;
    g.fifo_len = fifo;
    g.chunk_len = 4;
    g.spkcache_update_period = period;
    return g;
}

// Embedding of frame t: every element t + 1 (easy to trace through the cache).
std::vector<float> embeddings(int first, int frames, int dim) {
    std::vector<float> e;
    for (int t = first; t < first + frames; ++t) e.insert(e.end(), size_t(dim), float(t + 1));
    return e;
}

TEST(AoscState, ContextOnlyChunksChangeNothing) {
    AoscState a(geometry(8, 4, 2), DiarScoringConfig{}, 2, 3);
    const std::vector<float> embs = embeddings(0, 4, 3), preds(8, 0.9f);
    EXPECT_TRUE(a.update(embs.data(), 4, preds.data(), 2, 2).empty());
    EXPECT_EQ(a.fifo_frames, 0);
    EXPECT_TRUE(a.fifo_embs.empty());
}

TEST(AoscState, FifoOverflowMovesAtLeastTheUpdatePeriod) {
    // FIFO 4, period 3: 5 frames overflow by 1 but move 3.
    AoscState a(geometry(16, 4, 3), DiarScoringConfig{}, 2, 2);
    const std::vector<float> embs = embeddings(0, 5, 2);
    std::vector<float> preds(10, 0.0f);
    const std::vector<float> out = a.update(embs.data(), 5, preds.data(), 0, 0);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(a.spkcache_frames, 3);
    EXPECT_EQ(a.fifo_frames, 2);
    EXPECT_EQ(a.spkcache_embs, embeddings(0, 3, 2));
    EXPECT_EQ(a.fifo_embs, embeddings(3, 2, 2));
    EXPECT_TRUE(a.spkcache_preds.empty());  // not tracked before the first compression
    // All three moved frames were silent: the mean is theirs.
    EXPECT_FLOAT_EQ(a.mean_sil_emb[0], 2.0f);
    EXPECT_EQ(a.n_sil_frames, 3);

    // A FIFO holding fewer frames than the period moves all of them.
    AoscState b(geometry(16, 0, 5), DiarScoringConfig{}, 2, 2);
    const std::vector<float> two = embeddings(0, 2, 2);
    std::vector<float> p2(4, 0.0f);
    b.update(two.data(), 2, p2.data(), 0, 0);
    EXPECT_EQ(b.spkcache_frames, 2);
    EXPECT_EQ(b.fifo_frames, 0);
}

TEST(AoscState, StreamingPresetCounts) {
    // C 160, N 4, 3 silence slots: per_spk 37, min_pos 18, strong 27, weak 55. With every frame a
    // confident speaker-0 frame, speaker 0 keeps exactly C - 12 frames: the latest ones win by the boost.
    DiarScoringConfig s;
    AoscState a(geometry(160, 80, 80), s, 4, 1);
    const int frames = 200;
    a.spkcache_embs = embeddings(0, frames, 1);
    a.spkcache_frames = frames;
    std::vector<float> preds;
    for (int t = 0; t < frames; ++t) preds.insert(preds.end(), {0.99f, 0.01f, 0.01f, 0.01f});
    a.spkcache_preds = preds;
    a.compress(a.spkcache_preds);
    ASSERT_EQ(a.spkcache_frames, 160);
    // Speaker 0: 148 frames, then its 3 silence slots, then 3 silence slots per other speaker, then
    // the 0 disabled entries (every candidate is finite or a silence slot).
    int real = 0;
    for (int r = 0; r < 160; ++r)
        if (a.spkcache_preds[size_t(r) * 4] > 0.5f) ++real;
    EXPECT_EQ(real, 148);
    // The strong boost (27 frames) and weak boost (55) reach the earliest frames first among equals,
    // and the latest-frame boost (frames 160..199) lifts those: the kept frames are 0..107 and 160..199.
    std::vector<float> kept;
    for (int r = 0; r < 148; ++r) kept.push_back(a.spkcache_embs[size_t(r)]);
    std::vector<float> want;
    for (int t = 0; t < 108; ++t) want.push_back(float(t + 1));
    for (int t = 160; t < 200; ++t) want.push_back(float(t + 1));
    EXPECT_EQ(kept, want);
}

TEST(AoscState, HandComputedCompression) {
    // N 2, C 6, one silence slot per speaker: per_spk 2, min_pos 1, strong 1, weak 3.
    DiarScoringConfig s;
    s.spkcache_sil_frames_per_spk = 1;
    AoscState a(geometry(6, 2, 2), s, 2, 1);
    a.mean_sil_emb = {-1.0f};
    // Frames 0..7: speaker 0 on 0, 1, 2; speaker 1 on 5, 6; frame 3 ambiguous; 4 and 7 silent.
    const std::vector<float> p = {0.9f, 0.1f, 0.8f, 0.2f, 0.95f, 0.05f, 0.6f, 0.55f,
                                  0.1f, 0.1f, 0.1f, 0.9f, 0.2f,  0.99f, 0.1f, 0.1f};
    a.spkcache_embs = embeddings(0, 8, 1);
    a.spkcache_frames = 8;
    a.spkcache_preds = p;
    a.compress(a.spkcache_preds);
    ASSERT_EQ(a.spkcache_frames, 6);
    // Selected (key order): silence slots of both speakers (+inf), then the best boosted frames: speaker 0
    // frames 2, 0, 1 and speaker 1 frames 6, 5 compete for the 4 remaining places; frame 3's speaker-0
    // score is below 0 and becomes -inf (speaker 0 has enough positive frames).
    // Speaker 0: 0.95 (frame 2) +strong+weak, 0.9 (frame 0) +weak, 0.8 (frame 1) +weak; speaker 1:
    // 0.99 (frame 6, latest boost) +strong+weak, 0.9 (frame 5, latest boost) +weak.
    // Scores (L1 + ln(p/(1-p)) + ln2) decide among frames 0, 1 and 5: frame 5 (0.9 of speaker 1, with
    // the latest boost) beats frame 1 (0.8): rows are grouped by speaker in time order.
    const std::vector<float> want_embs = {1.0f, 3.0f, -1.0f, 6.0f, 7.0f, -1.0f};
    EXPECT_EQ(a.spkcache_embs, want_embs);
    const std::vector<float> want_preds = {0.9f, 0.1f, 0.95f, 0.05f, 0.0f, 0.0f, 0.1f, 0.9f, 0.2f, 0.99f, 0.0f, 0.0f};
    EXPECT_EQ(a.spkcache_preds, want_preds);
}

TEST(AoscState, DisabledEntriesGoLastEvenBeyondThirtyTwoBitMarkers) {
    // 30000 frames: the disabled marker 99999 x (T + 1) is far beyond 2^31. No frame is speech, so both
    // speakers keep only their silence slots and the rest of the cache is disabled entries at the end.
    DiarScoringConfig s;
    s.spkcache_sil_frames_per_spk = 1;
    AoscState a(geometry(8, 2, 2), s, 2, 1);
    const int frames = 30000;
    a.mean_sil_emb = {-5.0f};
    a.spkcache_embs = embeddings(0, frames, 1);
    a.spkcache_frames = frames;
    a.spkcache_preds.assign(size_t(frames) * 2, 0.3f);
    a.spkcache_preds[2 * 17] = 0.9f;  // one speech frame of speaker 0
    a.compress(a.spkcache_preds);
    ASSERT_EQ(a.spkcache_frames, 8);
    EXPECT_EQ(a.spkcache_embs, (std::vector<float>{18.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f, -5.0f}));
    std::vector<float> preds(16, 0.0f);
    preds[0] = 0.9f;
    preds[1] = 0.3f;
    EXPECT_EQ(a.spkcache_preds, preds);
}

TEST(AoscState, RandomRunsKeepTheCacheInvariants) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int n = 3, d = 2;
    DiarScoringConfig s;
    AoscState a(geometry(15, 6, 4), s, n, d);
    int next = 0;
    for (int chunk = 0; chunk < 40; ++chunk) {
        const int frames = 5, left = 1;
        const std::vector<float> embs = embeddings(next, frames, d);
        next += frames;
        std::vector<float> preds(size_t(a.spkcache_frames + a.fifo_frames + frames) * n);
        for (float& v : preds) v = u(rng);
        a.update(embs.data(), frames, preds.data(), left, 0);
        ASSERT_EQ(a.spkcache_embs.size(), size_t(a.spkcache_frames) * d);
        ASSERT_EQ(a.fifo_embs.size(), size_t(a.fifo_frames) * d);
        if (!a.spkcache_preds.empty()) {
            ASSERT_EQ(a.spkcache_frames, 15);
            ASSERT_EQ(a.spkcache_preds.size(), size_t(15) * n);
            // Silence slots and disabled entries: zero predictions and the silence mean; at least the
            // silence slots of every speaker are there.
            int zero_rows = 0;
            for (int r = 0; r < 15; ++r) {
                const float* row = a.spkcache_preds.data() + size_t(r) * n;
                if (row[0] == 0.0f && row[1] == 0.0f && row[2] == 0.0f) {
                    ++zero_rows;
                    EXPECT_EQ(a.spkcache_embs[size_t(r) * d], a.mean_sil_emb[0]);
                }
            }
            EXPECT_GE(zero_rows, n * s.spkcache_sil_frames_per_spk);
        }
    }
    EXPECT_EQ(a.spkcache_frames, 15);
}

TEST(AoscState, NanProbabilitiesCountAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DiarScoringConfig s;
    s.spkcache_sil_frames_per_spk = 1;
    auto run = [&](float fill) {
        AoscState a(geometry(6, 2, 2), s, 2, 1);
        a.spkcache_embs = embeddings(0, 8, 1);
        a.spkcache_frames = 8;
        std::vector<float> p = {0.9f, fill, 0.8f, fill, fill, fill, 0.6f, fill, fill, 0.1f, fill, 0.9f,
                                fill, 0.99f, fill, fill};
        a.spkcache_preds = p;
        a.compress(a.spkcache_preds);
        std::vector<float> silence_embs = embeddings(0, 2, 1), silence_preds = {fill, fill, fill, fill};
        a.accumulate_silence(silence_embs.data(), silence_preds.data(), 2);
        return a;
    };
    const AoscState with_nan = run(nan), with_zero = run(0.0f);
    EXPECT_EQ(with_nan.spkcache_embs, with_zero.spkcache_embs);
    EXPECT_EQ(with_nan.spkcache_preds, with_zero.spkcache_preds);
    EXPECT_EQ(with_nan.mean_sil_emb, with_zero.mean_sil_emb);
    EXPECT_EQ(with_nan.n_sil_frames, 2);
}

TEST(AoscState, NegativeRatesAndThresholdsGiveNoBoostsInsteadOfNegativeCounts) {
    DiarScoringConfig s;
    s.spkcache_sil_frames_per_spk = 1;
    s.strong_boost_rate = -1.0f;
    s.weak_boost_rate = -2.0f;
    s.min_pos_scores_rate = -0.5f;
    s.pred_score_threshold = 0.0f;  // 1 - p = 0 would make inf - inf
    AoscState a(geometry(6, 2, 2), s, 2, 1);
    a.spkcache_embs = embeddings(0, 8, 1);
    a.spkcache_frames = 8;
    a.spkcache_preds = {1.0f, 0.0f, 0.8f, 0.2f, 1.0f, 0.0f, 0.6f, 0.55f, 0.1f, 0.1f, 0.0f, 1.0f, 0.2f, 0.99f, 0.1f, 0.1f};
    a.compress(a.spkcache_preds);
    EXPECT_EQ(a.spkcache_frames, 6);
    EXPECT_EQ(a.spkcache_embs.size(), 6u);
}

TEST(AoscState, TopkColumnPrefersGreaterScoresThenEarlierFrames) {
    const std::vector<float> scores = {1.0f, 0.0f, 3.0f, 0.0f, 3.0f, 0.0f, 2.0f, 0.0f};
    EXPECT_EQ(korvel::asr::topk_column(scores, 4, 2, 0, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(korvel::asr::topk_column(scores, 4, 2, 0, 9).size(), 4u);
    EXPECT_TRUE(korvel::asr::topk_column(scores, 4, 2, 0, -2).empty());
}

// Birth gate frames: n_spk 2.
std::vector<float> frames(std::initializer_list<std::pair<float, float>> list) {
    std::vector<float> v;
    for (auto [a, b] : list) v.insert(v.end(), {a, b});
    return v;
}

TEST(ChannelBirthGate, AFirstSpeakerNeedsFourStrongOrTwentyWeakFrames) {
    ChannelBirthGate g(2);
    std::vector<float> out;
    g.append(frames({{0.96f, 0.0f}, {0.96f, 0.0f}, {0.96f, 0.0f}}), out);
    EXPECT_FALSE(g.is_established(0));
    EXPECT_EQ(out, frames({{0.96f, 0.0f}, {0.96f, 0.0f}, {0.96f, 0.0f}}));  // raw until established
    g.append(frames({{0.95f, 0.0f}}), out);
    EXPECT_TRUE(g.is_established(0));

    ChannelBirthGate w(2);
    std::vector<float> weak(38, 0.0f);
    for (size_t i = 0; i < weak.size(); i += 2) weak[i + 1] = 0.9f;
    w.append(weak, out);
    EXPECT_FALSE(w.is_established(1));
    w.append(frames({{0.0f, 0.9f}}), out);
    EXPECT_TRUE(w.is_established(1));
    EXPECT_FALSE(w.is_established(-1));
    EXPECT_FALSE(w.is_established(2));
}

TEST(ChannelBirthGate, WeakFramesAndAlreadyEstablishedChannelsOnlyAdvanceTheCount) {
    ChannelBirthGate g(2);
    std::vector<float> out;
    for (int i = 0; i < 100; ++i) g.append(frames({{0.29f, 0.1f}}), out);
    EXPECT_FALSE(g.is_established(0));
    g.append(frames({{0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}}), out);
    EXPECT_TRUE(g.is_established(0));
}

TEST(ChannelBirthGate, AGapOfMoreThanTwentyFiveFramesRestartsTheEvidence) {
    for (int gap : {24, 25}) {
        SCOPED_TRACE(gap);
        ChannelBirthGate g(2);
        std::vector<float> out, block = frames({{0.0f, 0.99f}, {0.0f, 0.99f}, {0.0f, 0.99f}});
        g.append(block, out);  // candidate frames 0, 1, 2
        // `gap` quiet frames, then a candidate frame whose count is gap + 1 past frame 2.
        for (int i = 0; i < gap; ++i) g.append(frames({{0.1f, 0.1f}}), out);
        g.append(frames({{0.0f, 0.99f}}), out);
        EXPECT_EQ(g.is_established(1), gap == 24) << "difference " << gap + 1;
    }
}

TEST(ChannelBirthGate, ANewChannelRewritesTheRecentFramesFromTheRawHistory) {
    ChannelBirthGate g(2);
    std::vector<float> out;
    g.append(frames({{0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}}), out);
    ASSERT_TRUE(g.is_established(0));
    // Channel 1 speaks alone: folded into channel 0 until it is established.
    g.append(frames({{0.01f, 0.97f}, {0.01f, 0.97f}, {0.01f, 0.97f}}), out);
    EXPECT_EQ(out[8], 0.97f);
    EXPECT_EQ(out[9], 0.0f);
    g.append(frames({{0.01f, 0.97f}}), out);
    ASSERT_TRUE(g.is_established(1));
    // The whole history is rewritten raw (and relabelled with both channels established).
    EXPECT_EQ(out, frames({{0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}, {0.99f, 0.0f}, {0.01f, 0.97f},
                           {0.01f, 0.97f}, {0.01f, 0.97f}, {0.01f, 0.97f}}));
}

TEST(ChannelBirthGate, RefusesBadInputWithoutChangingAnything) {
    EXPECT_THROW(ChannelBirthGate(0), std::invalid_argument);
    ChannelBirthGate g(2);
    std::vector<float> out = {1.0f, 2.0f};
    EXPECT_THROW(g.append({0.5f, 0.5f, 0.5f}, out), std::invalid_argument);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
