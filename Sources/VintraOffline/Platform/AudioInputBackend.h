#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

// One input stream of 16 kHz mono float samples. Capture makes one backend per source and drives it from
// one reader thread: open, read until told to stop, close, all on that thread.
class AudioInputBackend {
  public:
    enum class Device {
        microphone,    // the default input source
        systemOutput,  // what the computer plays: the monitor of the default output
    };

    virtual ~AudioInputBackend() = default;

    // Connects to the device; throws CaptureError with an interface key when it cannot.
    virtual void open(Device device) = 0;

    // Blocks until `out` is filled or the stream ends; returns the number of samples written, 0 when the
    // stream has ended. A live backend returns within one fragment (about 50 ms). Throws CaptureError.
    virtual size_t read(std::span<float> out) = 0;

    // How long ago the last sample returned by read() was recorded (the stream's latency); capture uses
    // it to line up two sources that started with different latencies.
    virtual int64_t latencyNanos() { return 0; }

    // Releases the stream. Safe to call when open failed or was never called.
    virtual void close() = 0;
};

using AudioInputBackendFactory = std::function<std::unique_ptr<AudioInputBackend>()>;
