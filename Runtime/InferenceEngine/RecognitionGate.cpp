#include "RecognitionGate.h"

#include <algorithm>

namespace inference {

RecognitionGate::RecognitionGate(RecognitionLimits limits, std::function<void()> idle)
    : limits_{std::max<size_t>(limits.running, 1), limits.waiting}, idle_(std::move(idle)) {}

RecognitionGate::Turn RecognitionGate::enter() {
    std::unique_lock lock(mutex_);
    // Behind those already waiting, so that turns go in the order of arrival.
    if (running_ >= limits_.running || waiting_ > 0) {
        if (waiting_ >= limits_.waiting) return Turn();
        ++waiting_;
        const uint64_t ticket = nextTicket_++;
        turnFreed_.wait(lock, [&] { return running_ < limits_.running && ticket == servedTicket_; });
        ++servedTicket_;
        --waiting_;
        // The next in line may find a turn free as well.
        turnFreed_.notify_all();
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
    turnFreed_.notify_all();
    if (last && idle_) idle_();
}

}  // namespace inference
