#include "Platform/PulseAudioInputBackend.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include "Platform/CaptureError.h"

PulseAudioInputBackend::~PulseAudioInputBackend() {
    close();
}

void PulseAudioInputBackend::open(Device device) {
    close();
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = 3200;  // 800 samples: 50 ms per read, which bounds both latency and stop time
    const bool system = device == Device::systemOutput;
    // The monitor of the default sink is what the computer plays.
    const char* source = system ? "@DEFAULT_MONITOR@" : nullptr;
    int error = 0;
    stream_ = pa_simple_new(nullptr, "VintraOffline", PA_STREAM_RECORD, source,
                            system ? "System audio" : "Microphone", &spec, nullptr, &attr, &error);
    if (!stream_)
        throw CaptureError(system ? "capture.systemAudioUnavailable" : "capture.microphoneUnavailable");
}

size_t PulseAudioInputBackend::read(std::span<float> out) {
    if (!stream_) throw CaptureError("capture.inputFailed");
    int error = 0;
    if (pa_simple_read(stream_, out.data(), out.size_bytes(), &error) < 0)
        throw CaptureError("capture.inputFailed");
    return out.size();
}

int64_t PulseAudioInputBackend::latencyNanos() {
    if (!stream_) return 0;
    int error = 0;
    const pa_usec_t usec = pa_simple_get_latency(stream_, &error);
    return usec == static_cast<pa_usec_t>(-1) ? 0 : static_cast<int64_t>(usec) * 1000;
}

void PulseAudioInputBackend::close() {
    if (stream_) {
        pa_simple_free(stream_);
        stream_ = nullptr;
    }
}

AudioInputBackendFactory PulseAudioInputBackend::factory() {
    return [] { return std::make_unique<PulseAudioInputBackend>(); };
}
