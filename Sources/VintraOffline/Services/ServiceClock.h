#pragma once
// The time source of the account verification flow and the error catalogue: wall-clock milliseconds for
// what the service sees, monotonic milliseconds (counting through sleep) for cool-downs and expiries.
#include <cstdint>

struct ServiceTime {
    std::int64_t wallMs = 0;       // since 1970-01-01 UTC
    std::int64_t monotonicMs = 0;  // since a process-wide origin on CLOCK_BOOTTIME
};

class ServiceClock {
  public:
    virtual ~ServiceClock() = default;
    virtual ServiceTime now() const = 0;
};

class SystemServiceClock final : public ServiceClock {
  public:
    ServiceTime now() const override;
};
