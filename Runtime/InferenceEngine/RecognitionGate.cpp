#include "RecognitionGate.h"

#include <algorithm>

namespace inference {

RecognitionGate::RecognitionGate(RecognitionLimits limits, std::function<void()> left)
    : limits_{std::max<size_t>(limits.running, 1), limits.waiting}, left_(std::move(left)) {}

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
    // Before the turn is free: the next recognition does not take memory while this one's is returned.
    if (left_) left_();
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    turnFreed_.notify_all();
}

}  // namespace inference
