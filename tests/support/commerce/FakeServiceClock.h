#pragma once
// A hand-driven service clock; read from the service thread, moved from the test's.
#include <atomic>

#include "Services/ServiceClock.h"

class FakeServiceClock final : public ServiceClock {
  public:
    ServiceTime now() const override { return {wall_.load(), monotonic_.load()}; }
    void advanceMs(std::int64_t ms) {
        wall_ += ms;
        monotonic_ += ms;
    }
    void setWallMs(std::int64_t ms) { wall_ = ms; }

  private:
    std::atomic<std::int64_t> wall_{1767225600000};
    std::atomic<std::int64_t> monotonic_{1000000};
};
