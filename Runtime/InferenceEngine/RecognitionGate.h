// How many recognitions run at once. Each holds its upload several times over while it runs (the audio
// at the model's rate, its features), so without a bound a burst of uploads takes memory without end;
// beyond the bound a few wait their turn, in the order they came, and the rest are refused at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace inference {

struct RecognitionLimits {
    size_t running = 2;  // recognitions at once
    size_t waiting = 8;  // more that wait for a turn; beyond them a request is answered busy
};

class RecognitionGate {
  public:
    // `left` runs on a recognition's thread each time it leaves, before its turn is free.
    RecognitionGate(RecognitionLimits limits, std::function<void()> left);
    RecognitionGate(const RecognitionGate&) = delete;
    RecognitionGate& operator=(const RecognitionGate&) = delete;

    // A turn, held until it goes out of scope; empty when every turn is taken and the queue is full.
    class Turn {
      public:
        Turn() = default;
        explicit Turn(RecognitionGate* gate) : gate_(gate) {}
        Turn(Turn&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            if (gate_) gate_->leave();
        }
        explicit operator bool() const { return gate_ != nullptr; }

      private:
        RecognitionGate* gate_ = nullptr;
    };

    // Waits for a turn while the queue has room; returns an empty turn at once when it has none.
    Turn enter();

  private:
    void leave();

    RecognitionLimits limits_;
    std::function<void()> left_;
    std::mutex mutex_;
    std::condition_variable turnFreed_;
    size_t running_ = 0;
    size_t waiting_ = 0;
    uint64_t nextTicket_ = 0;    // the place in line of the next one to wait
    uint64_t servedTicket_ = 0;  // the place in line whose turn comes next
};

}  // namespace inference
