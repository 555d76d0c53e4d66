#include "Capture/SyntheticAudioBackend.h"

#include <algorithm>
#include <thread>

#include "Platform/CaptureError.h"

SyntheticAudioBackend::SyntheticAudioBackend(std::shared_ptr<const Script> script)
    : script_(std::move(script)) {}

void SyntheticAudioBackend::open(Device device) {
    if (script_->failOpen)
        throw CaptureError(device == Device::systemOutput ? "capture.systemAudioUnavailable"
                                                          : "capture.microphoneUnavailable");
    device_ = device;
    samples_ = device == Device::microphone ? &script_->microphone : &script_->systemOutput;
    position_ = 0;
    started_ = std::chrono::steady_clock::now();
}

size_t SyntheticAudioBackend::read(std::span<float> out) {
    if (!samples_ || position_ >= script_->failAfter) throw CaptureError("capture.inputFailed");
    const size_t n = std::min(out.size(), samples_->size() - position_);
    if (n == 0) return 0;
    if (script_->paced) {
        const auto due = started_ + std::chrono::microseconds((position_ + n) * 1'000'000 / 16000);
        std::this_thread::sleep_until(due);
    }
    std::copy_n(samples_->begin() + static_cast<ptrdiff_t>(position_), n, out.begin());
    position_ += n;
    if (script_->onRead) script_->onRead(device_, n);
    return n;
}

AudioInputBackendFactory SyntheticAudioBackend::factory(std::shared_ptr<const Script> script) {
    return [script] { return std::make_unique<SyntheticAudioBackend>(script); };
}
