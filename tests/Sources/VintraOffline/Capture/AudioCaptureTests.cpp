#include <gtest/gtest.h>

// GCC 12 reports copies of the event variant as maybe-uninitialized at -O2; a known false positive.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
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
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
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
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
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
    // In real time, as sound servers deliver: unpaced, one reader could run more than the mixer's 1 s
    // wait ahead of the other, which then counts as stalled. The frozen clock keeps that rule out of it.
    script->paced = true;
    std::vector<float> mixed(script->microphone);
    for (size_t i = 0; i < script->systemOutput.size(); ++i) mixed[i] += script->systemOutput[i];

    QTemporaryDir temp;
    ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
    std::shared_ptr<ClassroomRecordingWriter> writer = archive.beginRecording();
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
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

TEST(AudioCapture, ALostDeviceIsAnErrorEventAndTheStreamStillEnds) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->microphone = makeSignal({{200, 0}, {1000, 0.1f}});
    script->failAfter = 8000;  // half a second in, inside the utterance
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink());
    ASSERT_TRUE(recorder.waitForMetered(0.5));
    capture.stop();
    const auto events = recorder.events();
    expectWellFormed(events);
    const auto error = std::find_if(events.begin(), events.end(), [](const AudioCaptureEvent& e) {
        return std::holds_alternative<AudioCaptureEvent::Error>(e.value);
    });
    ASSERT_NE(error, events.end());
    EXPECT_EQ(std::get<AudioCaptureEvent::Error>(error->value).key, QStringLiteral("capture.inputFailed"));
    EXPECT_TRUE(segmentsOf(events).empty());  // 0.3 s of voice before the loss: discarded, not kept
}

TEST(AudioCapture, ASourceThatDeliversNothingForAWhileLeavesSilenceInItsPlace) {
    // The clock follows the reads (50 ms each); after the 20th read it jumps a second ahead, as when
    // the monitor of an idle output sent nothing for a second.
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->systemOutput = makeSignal({{500, 0}, {1000, 0.1f}, {500, 0}});
    auto reads = std::make_shared<std::atomic<int64_t>>(0);
    script->onRead = [reads](AudioInputBackend::Device, size_t) { ++*reads; };
    AudioCapture::Clock clock = [reads] {
        const int64_t n = reads->load();
        return n * 50'000'000 + (n > 20 ? 1'000'000'000 : 0);
    };
    QTemporaryDir temp;
    ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(temp.path());
    std::shared_ptr<ClassroomRecordingWriter> writer = archive.beginRecording();
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), clock);
    capture.start(AudioSource::system, SegmenterConfig{}, recorder.sink(), writer);
    ASSERT_TRUE(recorder.waitForMetered(3.0));
    capture.stop();

    std::vector<float> expected(script->systemOutput.begin(), script->systemOutput.begin() + 16000);
    expected.insert(expected.end(), 16000, 0.0f);
    expected.insert(expected.end(), script->systemOutput.begin() + 16000, script->systemOutput.end());
    const QStringList files = writer->finish();
    QFile file(archive.pathOf(files.value(0)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), PCMEncoder::wav(expected, 16000));
    // The silence split the tone: 0.5 s and 0.5 s of voice, both at the keep boundary.
    const auto segments = segmentsOf(recorder.events());
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_DOUBLE_EQ(segments[1].offset, 2.0 - 0.3);  // the voice resumes at 2 s, after its pre-roll
}

TEST(AudioCapture, AStreamThatCannotOpenFailsTheStartWithItsKey) {
    auto script = std::make_shared<SyntheticAudioBackend::Script>();
    script->failOpen = true;
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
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
    Recorder recorder;  // outlives the capture, whose threads deliver to it
    AudioCapture capture(SyntheticAudioBackend::factory(script), frozenClock());
    capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink());
    EXPECT_THROW(capture.start(AudioSource::microphone, SegmenterConfig{}, recorder.sink()),
                 std::logic_error);
    capture.stop();
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<AudioCaptureEvent::Finished>(events[0].value));
}

}  // namespace
