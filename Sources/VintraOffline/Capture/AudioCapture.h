#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Capture/SegmenterConfig.h"
#include "Platform/AudioInputBackend.h"
#include "ZuvuruvUdar/AudioCaptureEvent.h"
#include "ZuvuruvUdar/AudioSource.h"

class ClassroomRecordingWriter;

// Capture of the microphone, of the computer's audio output, or of both mixed, at 16 kHz mono.
//
// Each source has one reader thread that blocks on its backend; all audio then goes through one serial
// audio thread (mixer, segmenter, meter, recording buffer), which calls the sink with every event in
// order. The sink runs on the audio thread and must not block: the application hands the events on to
// its GUI thread with a queued call. Nothing on these threads waits for the GUI thread or the disk.
class AudioCapture {
  public:
    using Sink = std::function<void(AudioCaptureEvent)>;
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    // Idle: no stream, no thread. Captures through the sound server.
    AudioCapture();
    // Captures through the given backends; the clock drives the mixer's lag rule (tests inject both).
    explicit AudioCapture(AudioInputBackendFactory backends, Clock clock = {});
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Opens the source's streams and starts capturing; the recording writer, when given, receives every
    // captured sample. Throws CaptureError (with an interface key) when a stream cannot be opened, and
    // std::logic_error when a capture is already running. Call from one thread (the GUI thread).
    void start(AudioSource source, SegmenterConfig config, Sink sink,
               std::shared_ptr<ClassroomRecordingWriter> recording = {});

    // Stops the readers, flushes the open utterance and the mixer, and returns after the sink has
    // received the last events and Finished. Does nothing when idle. A reader stuck in a device that
    // delivers nothing is not waited for beyond a second: it is left to end on its own, and whatever it
    // still reads is dropped.
    void stop();

    bool isActive() const { return session_ != nullptr; }

  private:
    struct Session;

    AudioInputBackendFactory backends_;
    Clock clock_;
    std::shared_ptr<Session> session_;  // shared with the reader threads, which may outlive a stop()
};
