#include <gtest/gtest.h>

#include <vector>

#include "Capture/AudioMixer.h"

namespace {

constexpr int64_t kMs = 1'000'000;

std::vector<float> filled(size_t n, float v) {
    return std::vector<float>(n, v);
}

TEST(AudioMixer, AlignedBlocksAreSummedSampleBySample) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, std::vector<float>{0.1f, 0.2f, 0.3f}, 0, 0);
    EXPECT_TRUE(mixer.pull(0).empty());  // the microphone has not delivered yet
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.01f, 0.02f}, 10 * kMs, 0);
    const auto out = mixer.pull(10 * kMs);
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

TEST(AudioMixer, ALaggingSideIsPaddedAfter200msAndItsLateAudioStillMixed) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(800, 0.5f), 0, 0);
    mixer.push(AudioMixer::kMicrophone, filled(800, 0.25f), 0, 0);
    EXPECT_EQ(mixer.pull(0).size(), 800u);

    mixer.push(AudioMixer::kSystem, filled(800, 0.5f), 50 * kMs, 50 * kMs);
    EXPECT_TRUE(mixer.pull(250 * kMs).empty());  // waits up to 200 ms for the microphone
    const auto padded = mixer.pull(251 * kMs);
    ASSERT_EQ(padded.size(), 800u);
    EXPECT_FLOAT_EQ(padded.front(), 0.5f);  // the microphone counted as silence

    // The microphone's late burst is not lost: it is mixed with what the system side delivers next.
    mixer.push(AudioMixer::kMicrophone, filled(800, 0.25f), 300 * kMs, 50 * kMs);
    EXPECT_TRUE(mixer.pull(300 * kMs).empty());
    mixer.push(AudioMixer::kSystem, filled(400, 0.5f), 310 * kMs, 310 * kMs);
    const auto mixed = mixer.pull(310 * kMs);
    ASSERT_EQ(mixed.size(), 400u);
    EXPECT_FLOAT_EQ(mixed.front(), 0.75f);
    // The rest of the burst waits for the system side like any other audio.
    EXPECT_TRUE(mixer.pull(350 * kMs).empty());
    EXPECT_EQ(mixer.pull(600 * kMs).size(), 400u);
}

TEST(AudioMixer, TheSecondSourceStartsWhereItsCaptureTimePutsIt) {
    // The microphone arrives 250 ms after the system audio, but through 240 ms more latency: its first
    // sample was recorded only 10 ms (160 samples) after the system's first.
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(4000, 0.5f), 0, 0);
    EXPECT_EQ(mixer.pull(201 * kMs).size(), 4000u);  // padded 4000 zeros for the microphone meanwhile
    mixer.push(AudioMixer::kMicrophone, filled(4000, 0.25f), 250 * kMs, 10 * kMs);
    mixer.push(AudioMixer::kSystem, filled(4000, 0.5f), 250 * kMs, 250 * kMs);
    const auto out = mixer.pull(250 * kMs);
    // 4000 - 160 = 3840 of the microphone's samples were already covered by the padding.
    ASSERT_EQ(out.size(), 160u);
    EXPECT_FLOAT_EQ(out.front(), 0.75f);

    // Started later than its padding covered: the gap is filled with zeros instead.
    AudioMixer late;
    late.push(AudioMixer::kMicrophone, filled(800, 0.25f), 0, 0);
    late.push(AudioMixer::kSystem, filled(800, 0.5f), 10 * kMs, 25 * kMs);  // 400 samples later
    const auto shifted = late.pull(10 * kMs);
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
    mixer.push(AudioMixer::kSystem, filled(300, 0.5f), 0, 0);
    mixer.push(AudioMixer::kMicrophone, filled(100, 0.25f), 0, 0);
    const auto out = mixer.drain();
    ASSERT_EQ(out.size(), 300u);
    EXPECT_FLOAT_EQ(out[99], 0.75f);
    EXPECT_FLOAT_EQ(out[100], 0.5f);
    EXPECT_TRUE(mixer.drain().empty());
}

// A side that stalls and then delivers its late audio in one burst would be mixed after the padding that
// stood in for it, delaying it (and everything recorded after it) by the whole stall. It may run at most
// 1 s ahead of the other side: the oldest of the burst beyond that is dropped and counted.
TEST(AudioMixer, ASideRunsAtMostOneSecondAhead) {
    AudioMixer mixer;
    uint64_t out = 0;
    int64_t now = 0;
    auto microphoneChunk = [&] {
        mixer.push(AudioMixer::kMicrophone, filled(320, 0.25f), now, now);
        out += mixer.pull(now).size();
        now += 20 * kMs;
    };
    mixer.push(AudioMixer::kSystem, filled(320, 0.5f), now, now);
    microphoneChunk();
    for (int i = 0; i < 150; ++i) microphoneChunk();  // 3 s, the system side stalled: it is padded
    mixer.push(AudioMixer::kSystem, filled(48000, 0.5f), now, now - 3000 * kMs);  // the 3 s, late
    EXPECT_EQ(mixer.ahead(AudioMixer::kSystem), 16000u);
    // 2 s, less the little the microphone still held back within its lag allowance.
    EXPECT_GE(mixer.dropped(AudioMixer::kSystem), 32000u - 3200u);
    EXPECT_LE(mixer.dropped(AudioMixer::kSystem), 32000u);
    EXPECT_EQ(mixer.dropped(AudioMixer::kMicrophone), 0u);
    out += mixer.pull(now).size();
    for (int i = 0; i < 150; ++i) {
        mixer.push(AudioMixer::kSystem, filled(320, 0.5f), now, now);
        microphoneChunk();
    }
    out += mixer.drain().size();
    // 6.02 s went by: the output is at most 1 s longer (plus the lag allowance), not the whole stall.
    EXPECT_LE(out, 6 * 16000u + 320u + 16000u + 3200u);
    EXPECT_GE(out, 6 * 16000u + 320u);
}

}  // namespace

