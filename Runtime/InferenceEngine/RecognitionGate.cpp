#include "RecognitionGate.h"

#include <algorithm>

namespace inference {

RecognitionGate::RecognitionGate(RecognitionLimits limits, std::function<void()> idle)
    : limits_{std::max<size_t>(limits.running, 1), limits.waiting}, idle_(std::move(idle)) {}

RecognitionGate::Turn RecognitionGate::enter() {
    std::unique_lock lock(mutex_);
    if (running_ >= limits_.running) {
        if (waiting_ >= limits_.waiting) return Turn();
        ++waiting_;
        turnFreed_.wait(lock, [&] { return running_ < limits_.running; });
        --waiting_;
    }
    ++running_;
    return Turn(this);
}

void RecognitionGate::leave() {
    bool last = false;
    {
        std::lock_guard lock(mutex_);
        --running_;
        last = running_ == 0 && waiting_ == 0;
    }
    turnFreed_.notify_one();
    if (last && idle_) idle_();
}

}  // namespace inference
