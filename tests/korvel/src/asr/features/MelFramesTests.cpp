#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <vector>

#include "MelTestSupport.h"
#include "korvel/mel_frames.h"

using korvel::asr::MelSpectrogramExtractor;
using korvel::asr::produce_new_mel_frames;

TEST(MelFrames, FramesAppearOnceTheirWindowIsComplete) {
    MelSpectrogramExtractor fe(korvel_test::standard_config(), nullptr, {});
    const auto x = korvel_test::test_signal(416, 31);
    std::vector<float> out;
    std::vector<float> buffer(x.begin(), x.begin() + 100);
    EXPECT_EQ(produce_new_mel_frames(fe, buffer, 0, 0, out), 0);
    EXPECT_TRUE(out.empty());
    buffer.assign(x.begin(), x.begin() + 256);
    EXPECT_EQ(produce_new_mel_frames(fe, buffer, 0, 0, out), 1);
    EXPECT_EQ(out.size(), 80u);
    buffer.assign(x.begin(), x.begin() + 416);
    EXPECT_EQ(produce_new_mel_frames(fe, buffer, 0, 1, out), 1);
    EXPECT_EQ(produce_new_mel_frames(fe, buffer, 0, 2, out), 0);
}

TEST(MelFrames, RandomChunkingMatchesOneCentredCompute) {
    MelSpectrogramExtractor fe(korvel_test::standard_config(), nullptr, {});
    const auto x = korvel_test::test_signal(24000, 32);
    std::vector<float> whole;
    int whole_frames = 0;
    fe.compute(x.data(), x.size(), whole, whole_frames, true, false);

    std::mt19937 rng(5);
    std::uniform_int_distribution<int> chunk(1, 2500);
    std::vector<float> buffer, out, collected;
    int64_t buffer_start = 0, frames_done = 0;
    size_t fed = 0;
    while (fed < x.size()) {
        const size_t n = std::min<size_t>(chunk(rng), x.size() - fed);
        buffer.insert(buffer.end(), x.begin() + fed, x.begin() + fed + n);
        fed += n;
        const int64_t got = produce_new_mel_frames(fe, buffer, buffer_start, frames_done, out);
        collected.insert(collected.end(), out.begin(), out.end());
        frames_done += got;
        // Keep only what the next frame needs, as a stream would.
        const int64_t keep_from = std::max<int64_t>(0, frames_done * 160 - 256);
        if (keep_from > buffer_start) {
            buffer.erase(buffer.begin(), buffer.begin() + (keep_from - buffer_start));
            buffer_start = keep_from;
        }
    }
    // Frames whose window lies inside the stream: k * 160 + 256 <= 24000.
    ASSERT_EQ(frames_done, (24000 - 256) / 160 + 1);
    for (int64_t i = 0; i < frames_done * 80; ++i) ASSERT_NEAR(collected[i], whole[i], 1e-3) << "value " << i;
}

TEST(MelFrames, RefusesArgumentsItCannotServe) {
    MelSpectrogramExtractor fe(korvel_test::standard_config(), nullptr, {});
    const auto x = korvel_test::test_signal(4000, 33);
    std::vector<float> out;
    for (auto [start, done] : {std::pair<int64_t, int64_t>{-1, 0}, {0, -5}}) {
        try {
            produce_new_mel_frames(fe, x, start, done, out);
            FAIL();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "produce_new_mel_frames: negative start or frames_done");
        }
    }
    // Frame 10 starts at 10 * 160 - 256 = 1344; a buffer starting at 2000 no longer holds it.
    const std::vector<float> trimmed(x.begin() + 2000, x.end());
    for (int64_t done : {10, 0}) {
        try {
            produce_new_mel_frames(fe, trimmed, 2000, done, out);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "produce_new_mel_frames: buffer no longer holds the samples of frame " +
                          std::to_string(done));
        }
    }
}
