#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Platform/AudioInputBackend.h"

// A backend that plays given samples as if they came from a device: for tests and benchmarks. Each
// device has its own samples; after them the stream ends (read returns 0). With pacing on, reads return
// no faster than real time, as a sound server would.
class SyntheticAudioBackend final : public AudioInputBackend {
  public:
    struct Script {
        std::vector<float> microphone;
        std::vector<float> systemOutput;
        bool paced = false;
        bool failOpen = false;  // open() throws, as for a missing device
        size_t failAfter =
            SIZE_MAX;  // read() throws once this many samples were delivered, as for a lost device
        // Called after each read with the samples just delivered (benchmarks time them).
        std::function<void(Device, size_t delivered)> onRead;
    };

    explicit SyntheticAudioBackend(std::shared_ptr<const Script> script);

    void open(Device device) override;
    size_t read(std::span<float> out) override;
    void close() override {}

    static AudioInputBackendFactory factory(std::shared_ptr<const Script> script);

  private:
    std::shared_ptr<const Script> script_;
    const std::vector<float>* samples_ = nullptr;
    Device device_ = Device::microphone;
    size_t position_ = 0;
    std::chrono::steady_clock::time_point started_;
};
