#pragma once

#include <cstdint>

#include "korvel/export.h"

namespace korvel::asr {

// Batching settings passed by value to every batcher of the library.
struct BatchingConfig {
    bool enabled = false;  // the batcher tests only this
    int32_t max_batch = 1;
    int32_t max_wait_us = 0;
    int32_t queue_capacity = 1;
    int32_t cohort_wait_us = 0;         // read by the recognizer's ingress cohorts, not by batchers
    int32_t stream_slots = 1;           // read by the cache-aware encoder, not by batchers
    int32_t offline_pad_bucket_ms = 0;  // read only by the offline runner; 0 = no padding
};

// Counters returned by every batch_metrics(). A micro-batcher fills the first eight; the transducer
// decoder scheduler fills all thirteen.
struct BatchMetrics {
    uint64_t batches = 0;
    uint64_t items = 0;
    uint64_t single_item_batches = 0;
    uint64_t max_batch_size = 0;
    uint64_t target_batches = 0;
    uint64_t deadline_batches = 0;
    uint64_t target_sum = 0;
    uint64_t queue_wait_ns = 0;
    uint64_t scheduler_full_batches = 0;
    uint64_t scheduler_target_batches = 0;
    uint64_t scheduler_queued_sum = 0;
    uint64_t scheduler_available_sum = 0;
    uint64_t scheduler_run_ns = 0;
};

// How many requests the calling thread expects to arrive together at the model batchers: 1 = run alone
// at once, 0 or less = no target. Each thread has its own, 0 in a new thread; the recognizer and its
// streams set it around a call. The value lives inside the library and is reached only through these
// functions: an exported thread-local variable is accessed through compiler-made wrappers in every
// user, which the sanitizer builds mis-instrument.
KORVEL_API int32_t batch_cohort_target();
KORVEL_API void set_batch_cohort_target(int32_t target);

// Sets the calling thread's batch target for a scope and restores the one before it on every way out.
class BatchCohortTargetScope {
  public:
    explicit BatchCohortTargetScope(int32_t target) : saved_(batch_cohort_target()) {
        set_batch_cohort_target(target);
    }
    ~BatchCohortTargetScope() { set_batch_cohort_target(saved_); }
    BatchCohortTargetScope(const BatchCohortTargetScope&) = delete;
    BatchCohortTargetScope& operator=(const BatchCohortTargetScope&) = delete;

  private:
    int32_t saved_;
};

}  // namespace korvel::asr
