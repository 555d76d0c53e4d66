#pragma once

#include "Platform/AudioInputBackend.h"

struct pa_simple;

// Capture through the sound server (PulseAudio, or PipeWire's PulseAudio service) with the simple
// blocking interface. The server converts to 16 kHz mono float; fragments are 50 ms.
class PulseAudioInputBackend final : public AudioInputBackend {
  public:
    PulseAudioInputBackend() = default;
    ~PulseAudioInputBackend() override;
    PulseAudioInputBackend(const PulseAudioInputBackend&) = delete;
    PulseAudioInputBackend& operator=(const PulseAudioInputBackend&) = delete;

    void open(Device device) override;
    size_t read(std::span<float> out) override;
    int64_t latencyNanos() override;
    void close() override;

    static AudioInputBackendFactory factory();

  private:
    pa_simple* stream_ = nullptr;
};
