// ctest-label: capture
// The streamed forms used by long imports give exactly what the whole-buffer calls give.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Capture/SincResampler.h"
#include "Capture/VoiceSegmenter.h"

namespace {

std::vector<float> noisyTones(size_t count, uint32_t rate) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const bool voiced = std::fmod(t, 2.5) < 1.2;
        out[i] = noise(random) + (voiced ? 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 210 * t)) : 0);
    }
    return out;
}

struct StreamCase {
    uint32_t from;
    size_t block;
};

class StreamedResampler : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedResampler, EqualsTheWholeBufferSampleForSample) {
    const auto [from, block] = GetParam();
    const std::vector<float> input = noisyTones(from * 3 + 17, from);
    const SincResampler resampler;
    const std::vector<float> whole = resampler.resample(input, from, 16000);
    SincResampler::Stream stream(resampler, from, 16000);
    std::vector<float> streamed;
    for (size_t at = 0; at < input.size(); at += block) {
        const size_t size = std::min(block, input.size() - at);
        auto out = stream.push(std::span<const float>(input).subspan(at, size));
        streamed.insert(streamed.end(), out.begin(), out.end());
    }
    auto tail = stream.finish();
    streamed.insert(streamed.end(), tail.begin(), tail.end());
    ASSERT_EQ(streamed.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(streamed[i], whole[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamedResampler,
                         ::testing::Values(StreamCase{44100, 441000}, StreamCase{44100, 1}, StreamCase{44100, 997},
                                           StreamCase{48000, 4800}, StreamCase{8000, 333}, StreamCase{16000, 1000},
                                           StreamCase{22050, 65536}));

TEST(StreamedSegmenter, PushAndFinishFindTheSegmentsOfTheWholeBuffer) {
    const std::vector<float> audio = noisyTones(16000 * 12, 16000);
    int counter = 0;
    auto ids = [&counter] { return QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(++counter, 12, 10, QLatin1Char('0'))); };
    const SegmenterConfig config;
    const std::vector<CapturedSegment> whole = VoiceSegmenter::segmentAll(audio, config, ids);
    counter = 0;
    VoiceSegmenter segmenter(config, ids);
    std::vector<CapturedSegment> streamed;
    auto collect = [&](std::vector<VoiceSegmenter::Output> outputs) {
        for (auto& output : outputs)
            if (auto* segment = std::get_if<CapturedSegment>(&output)) streamed.push_back(*segment);
    };
    for (size_t at = 0; at < audio.size(); at += 160000) {
        collect(segmenter.push(std::span<const float>(audio).subspan(at, std::min<size_t>(160000, audio.size() - at))));
    }
    collect(segmenter.finish());
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(streamed, whole);
}

}  // namespace
