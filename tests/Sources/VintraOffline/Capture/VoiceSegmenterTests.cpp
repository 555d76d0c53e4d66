#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Capture/CaptureMeter.h"
#include "Capture/VoiceSegmenter.h"
#include "CaptureSignals.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

struct Expected {
    bool keep;
    double offset;
    double duration;
};

struct Utterance {
    QUuid id;
    bool keep = false;
    QByteArray audio;
    const CapturedSegment* segment = nullptr;
};

VoiceSegmenter::IdSource countingIds() {
    auto counter = std::make_shared<int>(0);
    return [counter] { return QUuid(static_cast<uint>(++*counter), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); };
}

// Runs the segmenter over a signal in uneven pushes (so frame assembly across pushes is exercised),
// checks the event grammar and returns one entry per utterance.
std::vector<Utterance> run(const std::vector<float>& signal, SegmenterConfig config,
                           std::vector<VoiceSegmenter::Output>& outputs) {
    VoiceSegmenter segmenter(config, countingIds());
    const size_t steps[] = {37, 800, 1, 513};
    size_t at = 0;
    for (int i = 0; at < signal.size(); ++i) {
        const size_t n = std::min(steps[i % 4], signal.size() - at);
        auto out = segmenter.push(std::span<const float>(signal).subspan(at, n));
        outputs.insert(outputs.end(), out.begin(), out.end());
        at += n;
    }
    auto tail = segmenter.finish();
    outputs.insert(outputs.end(), tail.begin(), tail.end());

    std::vector<Utterance> utterances;
    bool open = false;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (const auto* seg = std::get_if<CapturedSegment>(&outputs[i])) {
            // A segment comes right after the Ended(keep: true) of its utterance.
            EXPECT_FALSE(open);
            EXPECT_TRUE(!utterances.empty() && utterances.back().keep && utterances.back().id == seg->id);
            if (!utterances.empty()) utterances.back().segment = seg;
            continue;
        }
        const auto& e = std::get<LiveAudioEvent>(outputs[i]).value;
        if (const auto* b = std::get_if<LiveAudioEvent::Began>(&e)) {
            EXPECT_FALSE(open);
            open = true;
            utterances.push_back(Utterance{b->id, false, {}, nullptr});
        } else if (const auto* a = std::get_if<LiveAudioEvent::Audio>(&e)) {
            EXPECT_TRUE(open);
            EXPECT_EQ(a->id, utterances.back().id);
            EXPECT_LE(a->pcm16le.size(), 3200);
            utterances.back().audio += a->pcm16le;
        } else {
            const auto& ended = std::get<LiveAudioEvent::Ended>(e);
            EXPECT_TRUE(open);
            EXPECT_EQ(ended.id, utterances.back().id);
            open = false;
            utterances.back().keep = ended.keep;
        }
    }
    EXPECT_FALSE(open);
    return utterances;
}

struct SegmenterCase {
    const char* name;
    std::vector<float> signal;
    std::vector<Expected> expected;
    SegmenterConfig config = {};
};

class VoiceSegmenterCases : public ::testing::TestWithParam<SegmenterCase> {};

TEST_P(VoiceSegmenterCases, FindsTheUtterances) {
    const SegmenterCase& c = GetParam();
    std::vector<VoiceSegmenter::Output> outputs;
    const std::vector<Utterance> found = run(c.signal, c.config, outputs);
    ASSERT_EQ(found.size(), c.expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].keep, c.expected[i].keep);
        if (!c.expected[i].keep) {
            EXPECT_EQ(found[i].segment, nullptr);
            continue;
        }
        ASSERT_NE(found[i].segment, nullptr);
        const CapturedSegment& s = *found[i].segment;
        EXPECT_NEAR(s.offset, c.expected[i].offset, 1e-9);
        EXPECT_NEAR(s.duration, c.expected[i].duration, 1e-9);
        EXPECT_DOUBLE_EQ(s.duration, static_cast<double>(s.samples.size()) / 16000.0);
        // The segment is exactly the stretch of input it claims, and the live audio carried all of it.
        const auto first = static_cast<size_t>(std::llround(s.offset * 16000));
        ASSERT_LE(first + s.samples.size(), c.signal.size());
        EXPECT_TRUE(
            std::equal(s.samples.begin(), s.samples.end(), c.signal.begin() + static_cast<ptrdiff_t>(first)));
        EXPECT_EQ(found[i].audio, PCMEncoder::pcm16(s.samples));
    }
}

SegmenterConfig thresholdConfig(double threshold) {
    SegmenterConfig c;
    c.silenceThreshold = threshold;
    return c;
}

std::vector<float> constant(int milliseconds, float value) {
    return std::vector<float>(size_t(milliseconds) * 16, value);
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const float kLoud = 0.1f;

INSTANTIATE_TEST_SUITE_P(
    Table, VoiceSegmenterCases,
    ::testing::Values(
        // The onset takes 300 ms of pre-roll; 700 ms of silence ends the utterance.
        SegmenterCase{
            "onset_with_pre_roll", makeSignal({{1000, 0}, {1000, kLoud}, {1000, 0}}), {{true, 0.7, 2.0}}},
        // At the very start there is less pre-roll to take.
        SegmenterCase{"onset_at_start", makeSignal({{100, 0}, {1000, kLoud}, {1000, 0}}), {{true, 0.0, 1.8}}},
        // A pause shorter than the hangover keeps one utterance; the hangover itself splits.
        SegmenterCase{"pause_within_hangover",
                      makeSignal({{600, kLoud}, {680, 0}, {600, kLoud}, {1000, 0}}),
                      {{true, 0.0, 2.58}}},
        SegmenterCase{"pause_of_hangover",
                      makeSignal({{600, kLoud}, {700, 0}, {600, kLoud}, {1000, 0}}),
                      {{true, 0.0, 1.3}, {true, 1.3, 1.3}}},
        // The keep boundary: 0.5 s of voiced frames is kept, 0.48 s is discarded.
        SegmenterCase{
            "keep_boundary_kept", makeSignal({{500, 0}, {500, kLoud}, {800, 0}}), {{true, 0.2, 1.5}}},
        SegmenterCase{
            "keep_boundary_discarded", makeSignal({{500, 0}, {480, kLoud}, {800, 0}}), {{false, 0, 0}}},
        // A 30 s cut; speech that goes on opens the next utterance at once, without pre-roll.
        SegmenterCase{"cut_at_30_seconds",
                      makeSignal({{31000, kLoud}, {1000, 0}}),
                      {{true, 0.0, 30.0}, {true, 30.0, 1.7}}},
        // finish() closes an open utterance by the same keep rule.
        SegmenterCase{"stop_flush_kept", makeSignal({{200, 0}, {1010, kLoud}}), {{true, 0.0, 1.21}}},
        SegmenterCase{"stop_flush_discarded", makeSignal({{200, 0}, {300, kLoud}}), {{false, 0, 0}}},
        // Threshold edges on a constant level (its RMS is exact): equal is voiced, just below is not.
        SegmenterCase{"threshold_equal_is_voiced",
                      concat(constant(1000, 0.0078125f), constant(800, 0)),
                      {{true, 0.0, 1.7}},
                      thresholdConfig(0.0078125)},
        SegmenterCase{
            "threshold_below_is_silence", constant(1000, 0.0078124f), {}, thresholdConfig(0.0078125)},
        SegmenterCase{"silence_only", makeSignal({{3000, 0}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceSegmenter, NonFiniteSamplesCountAsSilence) {
    std::vector<float> signal(16000, std::nanf(""));
    EXPECT_TRUE(VoiceSegmenter::segmentAll(signal, SegmenterConfig{}).empty());
}

TEST(VoiceSegmenter, SegmentAllOfAnImportMatchesStreaming) {
    const std::vector<float> signal = makeSignal({{400, 0}, {900, kLoud}, {900, 0}, {700, kLoud}, {100, 0}});
    const auto segments = VoiceSegmenter::segmentAll(signal, SegmenterConfig::withThreshold(0.008));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0].offset, 0.1, 1e-9);
    // The pre-roll of the second utterance holds only the 200 ms since the first one closed.
    EXPECT_NEAR(segments[1].offset, 2.0, 1e-9);
    EXPECT_NEAR(segments[1].duration, 1.0, 1e-9);
}

TEST(SegmenterConfig, ADamagedThresholdFallsBackToTheDefault) {
    EXPECT_DOUBLE_EQ(SegmenterConfig::withThreshold(0.02).silenceThreshold, 0.02);
    EXPECT_DOUBLE_EQ(SegmenterConfig::withThreshold(std::nan("")).silenceThreshold, 0.008);
    EXPECT_DOUBLE_EQ(SegmenterConfig::withThreshold(-1).silenceThreshold, 0.008);
}

TEST(CaptureMeter, LevelMapsMinus60To0DbfsOntoZeroToOne) {
    EXPECT_FLOAT_EQ(CaptureMeter::level(1.0), 1.0f);
    EXPECT_FLOAT_EQ(CaptureMeter::level(2.0), 1.0f);
    EXPECT_NEAR(CaptureMeter::level(0.01), 1.0f / 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(CaptureMeter::level(0.001), 0.0f);
    EXPECT_FLOAT_EQ(CaptureMeter::level(0.0001), 0.0f);
    EXPECT_FLOAT_EQ(CaptureMeter::level(0), 0.0f);
    EXPECT_FLOAT_EQ(CaptureMeter::level(std::nan("")), 0.0f);
}

TEST(CaptureMeter, OneReadingPer100msWithTheDurationSoFar) {
    CaptureMeter meter;
    EXPECT_TRUE(meter.push(std::vector<float>(1000, 0.01f)).empty());
    const auto readings = meter.push(std::vector<float>(2200, 0.01f));
    ASSERT_EQ(readings.size(), 2u);
    EXPECT_NEAR(readings[0].level, 1.0f / 3.0f, 1e-5);
    EXPECT_DOUBLE_EQ(readings[0].duration, 0.1);
    EXPECT_DOUBLE_EQ(readings[1].duration, 0.2);
}

}  // namespace
