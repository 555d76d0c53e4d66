// Groups the arrivals of concurrent streams (or concurrent whole-buffer requests) into cohorts and tells
// each member how many requests its cohort holds; the recognizer makes that number the calling thread's
// batch target, so the model batchers wait for the whole cohort instead of running its members one by one.
//
// A live stream can be open and silent for minutes (a client between utterances), so open streams are not
// the number that could join: a stream's push counts only the streams that pushed since its own previous
// push (its cohort period), and a silent one holds nobody up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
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

    // Live streams: opened once, then each push arrives as its stream (arrive_stream returns as arrive).
    using StreamId = uint64_t;
    StreamId open_stream();
    void close_stream(StreamId stream);
    int arrive_stream(StreamId stream);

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

    // Arrivals are numbered; a stream remembers the number of its last one (or of the last arrival before
    // it opened, with `pushed` false), which is all its cohort period needs.
    struct StreamMark {
        uint64_t last = 0;
        bool pushed = false;
    };
    std::mutex streams_lock_;
    std::map<StreamId, StreamMark> streams_;
    StreamId next_stream_ = 1;
    uint64_t arrivals_ = 0;
};

}  // namespace korvel::asr
