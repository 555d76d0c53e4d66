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
    mixer.push(AudioMixer::kSystem, std::vector<float>{0.1f, 0.2f, 0.3f}, 0);
    EXPECT_TRUE(mixer.pull(0).empty());  // the microphone has not delivered yet
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.01f, 0.02f}, 10 * kMs);
    const auto out = mixer.pull(10 * kMs);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.11f);
    EXPECT_FLOAT_EQ(out[1], 0.22f);
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.03f}, 20 * kMs);
    EXPECT_FLOAT_EQ(mixer.pull(20 * kMs).at(0), 0.33f);
}

TEST(AudioMixer, TheSumIsClamped) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, std::vector<float>{0.8f, -0.9f}, 0);
    mixer.push(AudioMixer::kMicrophone, std::vector<float>{0.8f, -0.9f}, 0);
    EXPECT_EQ(mixer.pull(0), (std::vector<float>{1.0f, -1.0f}));
}

TEST(AudioMixer, ALaggingSideIsPaddedAfter200msAndItsLateAudioDropped) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(800, 0.5f), 0);
    EXPECT_TRUE(mixer.pull(200 * kMs).empty());  // waits up to 200 ms
    const auto padded = mixer.pull(201 * kMs);
    ASSERT_EQ(padded.size(), 800u);
    EXPECT_FLOAT_EQ(padded.front(), 0.5f);  // the microphone counted as silence

    // The microphone's late block covers the time already padded: dropped, so both stay aligned.
    mixer.push(AudioMixer::kMicrophone, filled(800, 0.25f), 250 * kMs);
    EXPECT_TRUE(mixer.pull(250 * kMs).empty());
    mixer.push(AudioMixer::kSystem, filled(400, 0.5f), 260 * kMs);
    mixer.push(AudioMixer::kMicrophone, filled(400, 0.25f), 260 * kMs);
    const auto aligned = mixer.pull(260 * kMs);
    ASSERT_EQ(aligned.size(), 400u);
    EXPECT_FLOAT_EQ(aligned.front(), 0.75f);
}

TEST(AudioMixer, AnEndedSideNoLongerHoldsTheOtherBack) {
    AudioMixer mixer;
    mixer.endSide(AudioMixer::kMicrophone);
    mixer.push(AudioMixer::kSystem, filled(800, 0.5f), 0);
    EXPECT_EQ(mixer.pull(0).size(), 800u);
}

TEST(AudioMixer, DrainPadsTheShorterSide) {
    AudioMixer mixer;
    mixer.push(AudioMixer::kSystem, filled(300, 0.5f), 0);
    mixer.push(AudioMixer::kMicrophone, filled(100, 0.25f), 0);
    const auto out = mixer.drain();
    ASSERT_EQ(out.size(), 300u);
    EXPECT_FLOAT_EQ(out[99], 0.75f);
    EXPECT_FLOAT_EQ(out[100], 0.5f);
    EXPECT_TRUE(mixer.drain().empty());
}

}  // namespace
