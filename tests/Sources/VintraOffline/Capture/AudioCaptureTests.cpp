#include <gtest/gtest.h>

// GCC 12 reports copies of the event variant as maybe-uninitialized at -O2; a known false positive.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QTemporaryDir>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "Capture/AudioCapture.h"
#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Capture/SyntheticAudioBackend.h"
#include "Capture/VoiceSegmenter.h"
#include "CaptureSignals.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

// Collects the events of one capture; waits (bounded, as a guard only) until the audio thread has
// metered a given amount of audio.
class Recorder {
  public:
    AudioCapture::Sink sink() {
        return [this](AudioCaptureEvent e) {
            std::lock_guard lock(mutex_);
            if (auto* m = std::get_if<AudioCaptureEvent::Meter>(&e.value)) metered_ = m->duration;
            events_.push_back(std::move(e));
            changed_.notify_all();
        };
    }
    bool waitForMetered(double seconds) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return metered_ >= seconds - 1e-9; });
    }
    std::vector<AudioCaptureEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<AudioCaptureEvent> events_;
    double metered_ = 0;
};

std::vector<CapturedSegment> segmentsOf(const std::vector<AudioCaptureEvent>& events) {
    std::vector<CapturedSegment> out;
    for (const auto& e : events)
        if (auto* s = std::get_if<CapturedSegment>(&e.value)) out.push_back(*s);
    return out;
}

void expectSameSegments(const std::vector<CapturedSegment>& found,
                        const std::vector<CapturedSegment>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_DOUBLE_EQ(found[i].offset, expected[i].offset);
        EXPECT_EQ(found[i].samples, expected[i].samples);
    }
}

// The stream's grammar: Finished exactly once and last; each segment right after its Ended(keep: true).
void expectWellFormed(const std::vector<AudioCaptureEvent>& events) {
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(std::holds_alternative<AudioCaptureEvent::Finished>(events.back().value));
    QUuid lastKept;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_FALSE(std::holds_alternative<AudioCaptureEvent::Finished>(events[i].value));
        if (auto* live = std::get_if<AudioCaptureEvent::Live>(&events[i].value)) {
            EXPECT_FALSE(live->events.empty());
            for (const auto& le : live->events)
                if (auto* ended = std::get_if<LiveAudioEvent::Ended>(&le.value))
                    lastKept = ended->keep ? ended->id : QUuid();
        } else if (auto* s = std::get_if<CapturedSegment>(&events[i].value)) {
            EXPECT_EQ(s->id, lastKept);
        }
    }
}

const int64_t kFrozen = 0;
AudioCapture::Clock frozenClock() {
    return [] { return kFrozen; };
}

TEST(AudioCapture, ConstructedIdleAndStopWhenIdleDoesNothing) {
    AudioCapture capture(SyntheticAudioBackend::factory(std::make_shared<SyntheticAudioBackend::Script>()));
    EXPECT_FALSE(capture.isActive());
    capture.stop();
    EXPECT_FALSE(capture.isActive());
}

TEST(AudioCapture, MicrophoneCaptureSegmentsTheStreamAndEndsWithFinished) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->microphone = makeSignal({{500, 0}, {1200, 0.1f}, {900, 0}, {800, 0.1f}, {1000, 0}});
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    Recorder recorder;
    capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink());
    EXPECT_TRUE(capture.isActive());
    ASSERT_TRUE(recorder.waitForMetered(4.4));
    capture.stop();
    EXPECT_FALSE(capture.isActive());

    const auto events = recorder.events();
    expectWellFormed(events);
    expectSameSegments(segmentsOf(events), VoiceSegmenter::segmentAll(script->microphone, SegmenterConfig{}));
}

TEST(AudioCapture, StopFlushesTheOpenUtterance) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->systemOutput = makeSignal({{200, 0}, {1000, 0.1f}});
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    Recorder recorder;
    capture.start(AudioSource::system, SegmenterConfig{}, recorder.sink());
    ASSERT_TRUE(recorder.waitForMetered(1.2));
    capture.stop();
    const auto segments = segmentsOf(recorder.events());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments[0].duration, 1.2);
}

TEST(AudioCapture, MixedCaptureSumsBothSourcesAndRecordsWhatWasCaptured) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->systemOutput = makeSignal({{300, 0}, {900, 0.1f}, {2000, 0}});
    script->microphone =
        makeSignal({{2000, 0}, {800, 0.05f}, {1400, 0}});  // longer: the system side is padded
    std::vector<float> mixed(script->microphone);
    for (size_t i = 0; i < script->systemOutput.size(); ++i) mixed[i] += script->systemOutput[i];

    QTemporaryDir temp;
    ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
    std::shared_ptr<ClassroomRecordingWriter> writer = archive.beginRecording();
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    Recorder recorder;
    capture.start(AudioSource::mixed, SegmenterConfig{}, recorder.sink(), writer);
    ASSERT_TRUE(recorder.waitForMetered(4.2));
    capture.stop();

    const auto events = recorder.events();
    expectWellFormed(events);
    const auto segments = segmentsOf(events);
    expectSameSegments(segments, VoiceSegmenter::segmentAll(mixed, SegmenterConfig{}));
    EXPECT_EQ(segments.size(), 2u);

    const QStringList files = writer->finish();
    ASSERT_EQ(files.size(), 1);
    QFile file(archive.pathOf(files[0]));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), PCMEncoder::wav(mixed, 16000));
}

TEST(AudioCapture, AStreamThatCannotOpenFailsTheStartWithItsKey) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->failOpen = true;
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    Recorder recorder;
    try {
        capture.start(AudioSource::system, SegmenterConfig{}, recorder.sink());
        ADD_FAILURE() << "started";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.key(), QStringLiteral("capture.systemAudioUnavailable"));
    }
    EXPECT_FALSE(capture.isActive());
    EXPECT_TRUE(recorder.events().empty());
}

TEST(AudioCapture, ASecondStartWhileRunningIsRefused) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    Recorder recorder;
    capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink());
    EXPECT_THROW(capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink()),
                 std::logic_error);
    capture.stop();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AudioCaptureEvent::Finished>(events[0].value));
}

}  // namespace
