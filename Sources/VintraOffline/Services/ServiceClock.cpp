#include "Services/ServiceClock.h"

#include <time.h>

#include <chrono>

namespace {

std::int64_t bootMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

ServiceTime SystemServiceClock::now() const {
    static const std::int64_t origin = bootMilliseconds();
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return {static_cast<std::int64_t>(wall.count()), bootMilliseconds() - origin};
}
