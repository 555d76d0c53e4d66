// Groups the arrivals of concurrent streams (or concurrent whole-buffer requests) into cohorts and tells
// each member how many requests its cohort holds; the recognizer makes that number the calling thread's
// batch target, so the model batchers wait for the whole cohort instead of running its members one by one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "korvel/batching.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API IngressBatchCoordinator {
  public:
    // Switches read at construction: KORVEL_INGRESS_COHORT (a decimal 0 disables cohorts; no value can
    // enable them) and KORVEL_INGRESS_COHORT_US (the longest wait, microseconds, clamped at 0). Values
    // that are not whole decimal 32-bit integers are ignored.
    explicit IngressBatchCoordinator(const BatchingConfig& batching);
    ~IngressBatchCoordinator();
    IngressBatchCoordinator(const IngressBatchCoordinator&) = delete;
    IngressBatchCoordinator& operator=(const IngressBatchCoordinator&) = delete;

    // `active`: how many requests could join (this one included). Returns the size of the cohort this
    // arrival ended up in, 0 when cohorts are off.
    int arrive(int active);

    bool enabled() const { return enabled_; }
    int32_t wait_us() const { return wait_us_; }
    int32_t max_group() const { return max_group_; }

  private:
    struct Group {
        int32_t count = 0;
        int32_t target = 0;
        int32_t final_size = 0;
        bool closed = false;
        std::chrono::steady_clock::time_point deadline;
        std::condition_variable ready;
    };

    bool enabled_;
    int32_t wait_us_;
    int32_t max_group_;
    std::mutex lock_;
    std::shared_ptr<Group> current_;
};

}  // namespace korvel::asr
