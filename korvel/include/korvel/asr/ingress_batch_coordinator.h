// Groups the arrivals of concurrent streams (or concurrent whole-buffer requests) into cohorts and tells
// each member how many requests its cohort holds; the recognizer makes that number the calling thread's
// batch target, so the model batchers wait for the whole cohort instead of running its members one by one.
//
// A live stream can be open and silent for minutes (a client between utterances), so open streams are not
// the number that could join: a stream's push counts only the streams that pushed since its own push before
// the previous one (two of its periods, so that a stream pushing just before it last time still counts
// when it pushes just after it this time), and a silent one holds nobody up.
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

    // `active`: how many requests could join (this one included); a group waits for the most any of its
    // members expects, up to its first member's deadline. Returns the size of the cohort this arrival
    // ended up in, 0 when cohorts are off.
    int arrive(int active);

    // Live streams: opened once, then each push arrives as its stream (arrive_stream returns as arrive).
    using StreamId = uint64_t;
    StreamId open_stream();
    void close_stream(StreamId stream);
    int arrive_stream(StreamId stream);
    // How many arrivals (this one included) the stream's next push would count as able to join.
    int expected_at_next_push(StreamId stream) const;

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

    // Arrivals are numbered; a stream remembers the numbers of its last two (or of the last arrival before
    // it opened, with `pushed` false), which is all its cohort period needs.
    struct StreamMark {
        uint64_t last = 0;
        uint64_t previous = 0;
        bool pushed = false;
    };
    int active_with_locked(const StreamMark& mine, StreamId stream) const;

    mutable std::mutex streams_lock_;
    std::map<StreamId, StreamMark> streams_;
    StreamId next_stream_ = 1;
    uint64_t arrivals_ = 0;
};

}  // namespace korvel::asr
