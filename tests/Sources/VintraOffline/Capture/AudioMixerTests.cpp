#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Capture/AudioMixer.h"

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kSample = 62'500;  // nanoseconds: a block of n samples arrives n * kSample after it began

std::vector<float> filled(size_t n, float v) {
    return std::vector<float>(n, v);
}

TEST(AudioMixer, AlignedBlocksAreSummedSampleBySample) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, std::vector<float>{0.1f, 0.2f, 0.3f}, 3 * kSample, 0);
    EXPECT_TRUE(mixer.pull(3 * kSample).empty());  // the microphone has not delivered yet
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.01f, 0.02f}, 2 * kSample, 0);
    const auto out = mixer.pull(3 * kSample);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.11f);
    EXPECT_FLOAT_EQ(out[1], 0.22f);
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.03f}, 20 * kMs, 20 * kMs);
    EXPECT_FLOAT_EQ(mixer.pull(20 * kMs).at(0), 0.33f);
}

TEST(AudioMixer, TheSumIsClamped) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, std::vector<float>{0.8f, -0.9f}, 0, 0);
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.8f, -0.9f}, 0, 0);
    EXPECT_EQ(mixer.pull(0), (std::vector<float>{1.0f, -1.0f}));
}

// Two sources delivering 50 ms blocks, each recorded in the 50 ms before it arrives: block k of either
// side arrives at k * 50 ms and belongs at position k * 800. The microphone is silent but for one 50 ms
// click; the system side plays 0.5 throughout, so the click shows in the mix as 0.75 where it was recorded.
struct TwoSources {
    AudioMixer mixer;
    std::vector<float> out;

    static constexpr size_t kBlock = 800;
    static int64_t arrival(int k) { return k * 50 * kMs; }

    void system(int k) {
        mixer.push(AudioMixer::kSystem, filled(kBlock, 0.5f), arrival(k), arrival(k) - 50 * kMs);
        pull(arrival(k));
    }
    // Block k of the microphone, arriving at `now` and recorded `latency` before it (as reported).
    void microphone(int k, int clickBlock, int64_t now, int64_t latency) {
        mixer.push(AudioMixer::kMicrophone, filled(kBlock, k == clickBlock ? 0.25f : 0.0f), now,
                   now - latency);
        pull(now);
    }
    void pull(int64_t now) {
        const auto more = mixer.pull(now);
        out.insert(out.end(), more.begin(), more.end());
    }
    // Where the click is in the mix, or -1.
    long click() {
        const auto at = std::find(out.begin(), out.end(), 0.75f);
        return at == out.end() ? -1 : long(at - out.begin());
    }
};

// The microphone stalls for 400 ms and then delivers the held blocks in one burst. The mixer waits 200 ms,
// pads the microphone with silence for what it had to emit, and drops the part of the burst whose span
// is already out; the rest of the microphone stays on its own time line.
TEST(AudioMixer, AStalledSideIsPaddedAndItsLateAudioForThatSpanDropped) {
    TwoSources s;
    constexpr int kClick = 20;
    for (int k = 0; k < 40; ++k) {
        s.system(k);
        if (k < 8 || k > 16) s.microphone(k, kClick, TwoSources::arrival(k), 50 * kMs);
        if (k == 13) {
            // 250 ms since the microphone's last block and the system's oldest waiting block: padded.
            EXPECT_EQ(s.out.size(), 14 * TwoSources::kBlock);
        }
        if (k == 16)
            for (int late = 8; late <= 16; ++late)
                s.microphone(late, kClick, TwoSources::arrival(16),
                             TwoSources::arrival(16) - TwoSources::arrival(late) + 50 * kMs);
    }
    const auto rest = s.mixer.drain();
    s.out.insert(s.out.end(), rest.begin(), rest.end());
    EXPECT_EQ(s.out.size(), 40 * TwoSources::kBlock);  // nothing added: the output keeps to the clock
    EXPECT_EQ(s.mixer.dropped(AudioMixer::kMicrophone), 6 * TwoSources::kBlock);  // blocks 8-13
    EXPECT_EQ(s.click(), long(kClick * TwoSources::kBlock));
    EXPECT_FLOAT_EQ(s.out.at(kClick * TwoSources::kBlock + TwoSources::kBlock), 0.5f);
}

// A freshly opened stream reports a latency far too large at first (the sound server counts from when the
// stream was created), settling within a second; a side starts where its first audio's arrival puts it,
// and the settling reports move nothing.
TEST(AudioMixer, AFreshStreamsReportedLatencyDoesNotPlaceIt) {
    TwoSources s;
    constexpr int kClick = 50;
    for (int k = 0; k < 70; ++k) {
        s.system(k);
        if (k < 12) continue;  // the microphone delivers from 0.6 s on
        const int64_t reported = std::max<int64_t>(50, 750 - std::max(0, k - 18) * 50) * kMs;
        s.microphone(k, kClick, TwoSources::arrival(k), reported);
    }
    EXPECT_EQ(s.click(), long(kClick * TwoSources::kBlock));
    EXPECT_EQ(s.mixer.dropped(AudioMixer::kMicrophone), 0u);
}

// The system side sends nothing for a second (the monitor of an idle output, on some sound servers), then
// resumes: its new audio is recorded now, by the clock and by its capture times, and goes in its place.
TEST(AudioMixer, ASideThatHadNothingToSendResumesInItsPlace) {
    TwoSources s;
    constexpr int kClick = 35;
    for (int k = 0; k < 50; ++k) {
        if (k < 10 || k >= 30) s.system(k);
        s.microphone(k, kClick, TwoSources::arrival(k), 50 * kMs);
    }
    EXPECT_EQ(s.click(), long(kClick * TwoSources::kBlock));
    EXPECT_EQ(s.mixer.dropped(AudioMixer::kSystem), 0u);
}

TEST(AudioMixer, TheSecondSourceStartsWhereItsFirstArrivalPutsIt) {
    // The microphone's first 250 ms arrive 210 ms after the system's, whatever latency they report; the
    // system side was padded up to 250 ms meanwhile, so the 40 ms of the microphone already covered go.
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(4000, 0.5f), 250 * kMs, 0);
    EXPECT_EQ(mixer.pull(451 * kMs).size(), 4000u);  // padded 4000 zeros for the microphone meanwhile
    mixer.push(AudioMixer::kMicrophone, filled(4000, 0.25f), 460 * kMs, -500 * kMs);
    mixer.push(AudioMixer::kSystem, filled(4000, 0.5f), 500 * kMs, 250 * kMs);
    const auto out = mixer.pull(500 * kMs);
    ASSERT_EQ(out.size(), 3360u);
    EXPECT_FLOAT_EQ(out.front(), 0.75f);
    EXPECT_EQ(mixer.dropped(AudioMixer::kMicrophone), 640u);

    // Started later than its padding covered: the gap is filled with zeros instead.
    AudioMixer late;
    late.push(AudioMixer::kMicrophone, filled(800, 0.25f), 50 * kMs, 0);
    late.push(AudioMixer::kSystem, filled(800, 0.5f), 75 * kMs, 0);  // 400 samples later
    const auto shifted = late.pull(75 * kMs);
    ASSERT_EQ(shifted.size(), 800u);
    EXPECT_FLOAT_EQ(shifted[399], 0.25f);
    EXPECT_FLOAT_EQ(shifted[400], 0.75f);
}

TEST(AudioMixer, AnEndedSideNoLongerHoldsTheOtherBack) {
    AudioMixer mixer;
    mixer.endSide(AudioMixer::kMicrophone);
    mixer.push(AudioMixer::kSystem, filled(800, 0.5f), 0, 0);
    EXPECT_EQ(mixer.pull(0).size(), 800u);
}

TEST(AudioMixer, DrainPadsTheShorterSide) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(300, 0.5f), 300 * kSample, 0);
    mixer.push(AudioMixer::kMicrophone, filled(100, 0.25f), 100 * kSample, 0);
    const auto out = mixer.drain();
    ASSERT_EQ(out.size(), 300u);
    EXPECT_FLOAT_EQ(out[99], 0.75f);
    EXPECT_FLOAT_EQ(out[100], 0.5f);
    EXPECT_TRUE(mixer.drain().empty());
}

// A microphone whose clock runs at half speed keeps delivering, so it is waited for, but never more than
// 1 s: beyond that the system side goes out with the microphone padded.
TEST(AudioMixer, ASlowSideThatStillDeliversIsWaitedForAtMostOneSecond) {
    AudioMixer mixer;
    size_t out = 0;
    for (int k = 0; k < 100; ++k) {
        const int64_t now = (k + 1) * 50 * kMs;
        mixer.push(AudioMixer::kSystem, filled(800, 0.5f), now, now - 50 * kMs);
        mixer.push(AudioMixer::kMicrophone, filled(400, 0.25f), now, now - 50 * kMs);
        out += mixer.pull(now).size();
        ASSERT_LE((k + 1) * 800u - out, 16000u + 800u) << k;
    }
    EXPECT_GT(mixer.dropped(AudioMixer::kMicrophone), 0u);
}

// A side that stalls for 3 s and then delivers the whole 3 s in one burst: what was already emitted with
// padding is dropped, so neither the burst nor anything recorded after it is delayed.
TEST(AudioMixer, ALateBurstAfterALongStallDelaysNothing) {
    AudioMixer mixer;
    std::vector<float> out;
    int64_t now = 0;
    auto take = [&](const std::vector<float>& more) { out.insert(out.end(), more.begin(), more.end()); };
    auto microphoneChunk = [&] {
        mixer.push(AudioMixer::kMicrophone, filled(320, 0.25f), now, now);
        take(mixer.pull(now));
        now += 20 * kMs;
    };
    mixer.push(AudioMixer::kSystem, filled(320, 0.5f), now, now);
    microphoneChunk();
    for (int i = 0; i < 150; ++i) microphoneChunk();  // 3 s, the system side stalled: it is padded
    mixer.push(AudioMixer::kSystem, filled(48000, 0.5f), now, now - 3000 * kMs);  // the 3 s, late
    // All of it but the little the microphone still held back within its lag allowance.
    EXPECT_GE(mixer.dropped(AudioMixer::kSystem), 48000u - 3200u - 320u);
    EXPECT_LE(mixer.dropped(AudioMixer::kSystem), 48000u - 320u);
    EXPECT_EQ(mixer.dropped(AudioMixer::kMicrophone), 0u);
    EXPECT_EQ(mixer.ahead(AudioMixer::kSystem), 0u);
    take(mixer.pull(now));
    for (int i = 0; i < 150; ++i) {
        mixer.push(AudioMixer::kSystem, filled(320, 0.5f), now, now);
        microphoneChunk();
    }
    take(mixer.drain());
    ASSERT_EQ(out.size(), 301 * 320u);  // 6.02 s went by, and 6.02 s came out
    // During the stall the microphone alone, after it both: the system side is back in its place.
    EXPECT_FLOAT_EQ(out[100 * 320], 0.25f);
    EXPECT_TRUE(std::all_of(out.end() - 150 * 320, out.end(), [](float v) { return v == 0.75f; }));
}

}  // namespace
