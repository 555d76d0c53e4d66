// The micro-batcher, driven with barriers: a blocking batch keeps the worker busy while the queue is
// arranged, so no assertion depends on timing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "korvel/micro_batcher.h"

using korvel::asr::BatchingConfig;
using korvel::asr::BatchMetrics;
using Batcher = korvel::asr::MicroBatcher<int, int, int>;

namespace {

BatchingConfig config(bool enabled, int max_batch, int max_wait_us, int capacity = 64) {
    BatchingConfig c;
    c.enabled = enabled;
    c.max_batch = max_batch;
    c.max_wait_us = max_wait_us;
    c.queue_capacity = capacity;
    return c;
}

constexpr int kBlockerKey = -1;

// Records every batch; a batch of kBlockerKey blocks until released.
class Recorder {
  public:
    Batcher::BatchFn fn() {
        return [this](const int& key, std::vector<int> requests) {
            if (key == kBlockerKey) {
                blocker_running_.set_value();
                release_.get_future().wait();
            }
            {
                std::lock_guard lock(mutex_);
                batches_.push_back({key, requests});
            }
            if (key == throwing_key) throw std::runtime_error("batch failed");
            std::vector<int> results;
            for (int r : requests) results.push_back(r * 10);
            if (key == short_key) results.pop_back();
            return results;
        };
    }

    // Occupies the worker with one blocking batch; returns the first caller's future. With n = 1 the batch
    // is cut at its deadline (batchers with no wait); with n = max_batch it is cut at its target.
    std::future<int> block(Batcher& batcher, int n = 1) {
        const int target = n == 1 ? 0 : n;  // a target of 1 would run inline, not on the worker
        std::future<int> first;
        for (int i = 0; i < n; ++i) {
            auto future = std::async(std::launch::async,
                                     [&batcher, target] { return batcher.run(kBlockerKey, 0, target); });
            if (i == 0)
                first = std::move(future);
            else
                others_.push_back(std::move(future));
        }
        blocker_running_future_.wait();
        return first;
    }
    void release() { release_.set_value(); }

    std::vector<std::pair<int, std::vector<int>>> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

    int throwing_key = 1000;
    int short_key = 2000;

  private:
    std::promise<void> blocker_running_;
    std::shared_future<void> blocker_running_future_ = blocker_running_.get_future().share();
    std::promise<void> release_;
    std::vector<std::future<int>> others_;
    std::mutex mutex_;
    std::vector<std::pair<int, std::vector<int>>> batches_;
};

std::future<int> submit(Batcher& batcher, int key, int request, int target) {
    return std::async(std::launch::async,
                      [&batcher, key, request, target] { return batcher.run(key, request, target); });
}

void wait_queued(const Batcher& batcher, size_t n) {
    while (batcher.queued() < n) std::this_thread::yield();
}

}  // namespace

TEST(MicroBatcher, EmptyCallbackIsRefused) {
    try {
        Batcher batcher(config(true, 4, 0), Batcher::BatchFn{});
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "MicroBatcher: run callback is empty");
    }
}

TEST(MicroBatcher, SettingsAreClamped) {
    BatchingConfig c = config(true, -3, -5, 0);
    c.cohort_wait_us = -1;
    c.stream_slots = 0;
    c.offline_pad_bucket_ms = 77;
    Recorder recorder;
    Batcher batcher(c, recorder.fn());
    EXPECT_EQ(batcher.config().max_batch, 1);
    EXPECT_EQ(batcher.config().max_wait_us, 0);
    EXPECT_EQ(batcher.config().queue_capacity, 1);
    EXPECT_EQ(batcher.config().cohort_wait_us, 0);
    EXPECT_EQ(batcher.config().stream_slots, 1);
    EXPECT_EQ(batcher.config().offline_pad_bucket_ms, 77);
    EXPECT_FALSE(batcher.has_worker());
}

TEST(MicroBatcher, WithoutAWorkerEveryRequestRunsInline) {
    for (const BatchingConfig& c :
         {config(false, 8, 0), config(true, 1, 0), config(true, 0, 0), config(true, -2, 0)}) {
        Recorder recorder;
        Batcher batcher(c, recorder.fn());
        EXPECT_FALSE(batcher.has_worker());
        for (int target : {0, 1, 5}) EXPECT_EQ(batcher.run(3, 4, target), 40);
        const BatchMetrics m = batcher.metrics();
        EXPECT_EQ(m.batches, 3u);
        EXPECT_EQ(m.items, 3u);
        EXPECT_EQ(m.single_item_batches, 3u);
        EXPECT_EQ(m.max_batch_size, 1u);
        EXPECT_EQ(m.target_batches + m.deadline_batches, 0u);
    }
}

TEST(MicroBatcher, TargetOneRunsInlineBesideAWorker) {
    Recorder recorder;
    Batcher batcher(config(true, 4, 60'000'000), recorder.fn());
    ASSERT_TRUE(batcher.has_worker());
    EXPECT_EQ(batcher.run(1, 2, 1), 20);
    EXPECT_EQ(batcher.metrics().single_item_batches, 1u);
    EXPECT_EQ(batcher.queued(), 0u);
}

TEST(MicroBatcher, RequestsReachingTheTargetFormOneBatch) {
    // A deadline of a minute: only reaching the target can cut this batch.
    for (int target : {4, 0, 9}) {
        Recorder recorder;
        Batcher batcher(config(true, 4, 60'000'000), recorder.fn());
        std::vector<std::future<int>> futures;
        for (int i = 0; i < 4; ++i) futures.push_back(submit(batcher, 7, i, target));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(futures[i].get(), i * 10);
        const auto batches = recorder.batches();
        ASSERT_EQ(batches.size(), 1u) << "target " << target;
        EXPECT_EQ(batches[0].second.size(), 4u);
        const BatchMetrics m = batcher.metrics();
        EXPECT_EQ(m.target_batches, 1u);
        EXPECT_EQ(m.deadline_batches, 0u);
        EXPECT_EQ(m.target_sum, 4u) << "targets of 0 or above max_batch mean max_batch";
        EXPECT_EQ(m.max_batch_size, 4u);
        EXPECT_EQ(m.items, 4u);
    }
}

TEST(MicroBatcher, ShortBatchIsCutAtItsDeadline) {
    Recorder recorder;
    Batcher batcher(config(true, 4, 0), recorder.fn());
    auto blocker = recorder.block(batcher);
    std::vector<std::future<int>> futures;
    for (int i = 0; i < 3; ++i) futures.push_back(submit(batcher, 5, i, 4));
    wait_queued(batcher, 3);
    recorder.release();
    EXPECT_EQ(blocker.get(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(futures[i].get(), i * 10);
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].second.size(), 3u);
    const BatchMetrics m = batcher.metrics();
    EXPECT_EQ(m.deadline_batches, 2u);
    EXPECT_EQ(m.target_batches, 0u);
    EXPECT_EQ(m.target_sum, 8u);
    EXPECT_EQ(m.batches, 2u);
    EXPECT_EQ(m.single_item_batches, 1u);
}

TEST(MicroBatcher, BatchesHoldOneKeyInArrivalOrder) {
    Recorder recorder;
    Batcher batcher(config(true, 4, 0), recorder.fn());
    auto blocker = recorder.block(batcher);
    auto a1 = submit(batcher, 1, 11, 0);
    wait_queued(batcher, 1);
    auto b1 = submit(batcher, 2, 21, 0);
    wait_queued(batcher, 2);
    auto a2 = submit(batcher, 1, 12, 0);
    wait_queued(batcher, 3);
    recorder.release();
    blocker.get();
    EXPECT_EQ(a1.get(), 110);
    EXPECT_EQ(b1.get(), 210);
    EXPECT_EQ(a2.get(), 120);
    const auto batches = recorder.batches();
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[1], (std::pair<int, std::vector<int>>{1, {11, 12}}));
    EXPECT_EQ(batches[2], (std::pair<int, std::vector<int>>{2, {21}}));
}

TEST(MicroBatcher, FullQueueRefusesAtOnceAndTheWaitingJobsComplete) {
    Recorder recorder;
    Batcher batcher(config(true, 2, 0, 2), recorder.fn());
    auto blocker = recorder.block(batcher);
    auto first = submit(batcher, 3, 1, 2);
    auto second = submit(batcher, 3, 2, 2);
    wait_queued(batcher, 2);
    try {
        batcher.run(3, 3, 2);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MicroBatcher: queue is full");
    }
    recorder.release();
    blocker.get();
    EXPECT_EQ(first.get(), 10);
    EXPECT_EQ(second.get(), 20);
}

TEST(MicroBatcher, ShutdownServesQueuedJobsThenRefuses) {
    Recorder recorder;
    Batcher batcher(config(true, 4, 60'000'000), recorder.fn());
    auto blocker = recorder.block(batcher, 4);
    auto a = submit(batcher, 1, 1, 4);
    auto b = submit(batcher, 2, 2, 4);
    wait_queued(batcher, 2);
    auto stopping = std::async(std::launch::async, [&] { batcher.shutdown(); });
    recorder.release();
    stopping.get();
    EXPECT_EQ(blocker.get(), 0);
    EXPECT_EQ(a.get(), 10);
    EXPECT_EQ(b.get(), 20);
    EXPECT_EQ(batcher.metrics().target_batches, 1u);
    EXPECT_EQ(batcher.metrics().deadline_batches, 2u) << "batches cut by shutdown count as deadline batches";
    for (int target : {1, 0}) {
        try {
            batcher.run(1, 1, target);
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "MicroBatcher: submit after shutdown");
        }
    }
    EXPECT_NO_THROW(batcher.shutdown());
}

TEST(MicroBatcher, BatchFailuresReachEveryCallerOfTheBatch) {
    Recorder recorder;
    Batcher batcher(config(true, 4, 0), recorder.fn());
    auto blocker = recorder.block(batcher);
    std::vector<std::future<int>> failing;
    for (int i = 0; i < 3; ++i) failing.push_back(submit(batcher, recorder.throwing_key, i, 4));
    wait_queued(batcher, 3);
    recorder.release();
    blocker.get();
    for (auto& f : failing) {
        try {
            f.get();
            FAIL();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "batch failed");
        }
    }
    EXPECT_EQ(batcher.metrics().batches, 1u) << "a failed batch is not counted";
    EXPECT_EQ(submit(batcher, 4, 4, 0).get(), 40) << "the worker survives";

    auto short_batch = submit(batcher, recorder.short_key, 1, 0);
    try {
        short_batch.get();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MicroBatcher: callback returned wrong result count");
    }
    try {
        batcher.run(recorder.short_key, 1, 1);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "MicroBatcher: scalar callback returned wrong result count");
    }
}

TEST(MicroBatcher, ShutdownFromInsideItsOwnBatchIsRefused) {
    Batcher* self = nullptr;
    std::string inline_error, worker_error;
    Batcher batcher(config(true, 2, 0), [&](const int& key, std::vector<int> requests) {
        try {
            self->shutdown();
        } catch (const std::logic_error& e) {
            (key == 1 ? inline_error : worker_error) = e.what();
        }
        return requests;
    });
    self = &batcher;
    EXPECT_EQ(batcher.run(1, 5, 1), 5);
    EXPECT_EQ(inline_error, "MicroBatcher: shutdown from inside its own batch");
    EXPECT_EQ(batcher.run(2, 6, 0), 6);
    EXPECT_EQ(worker_error, "MicroBatcher: shutdown from inside its own batch");
}

TEST(MicroBatcherDeathTest, DestructionFromInsideItsOwnBatchAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // backends may have started threads
    EXPECT_DEATH(
        {
            Batcher* self = nullptr;
            self = new Batcher(config(false, 1, 0), [&](const int&, std::vector<int> r) {
                delete self;
                return r;
            });
            self->run(1, 1, 1);
        },
        "MicroBatcher: shutdown from inside its own batch");
}

TEST(BatchCohortTarget, IsPerThreadAndStartsAtZero) {
    korvel::asr::set_batch_cohort_target(5);
    int seen = -1;
    std::thread([&] { seen = korvel::asr::batch_cohort_target(); }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(korvel::asr::batch_cohort_target(), 5);
    korvel::asr::set_batch_cohort_target(0);
}

TEST(BatchCohortTarget, AScopeRestoresTheTargetBeforeItOnEveryWayOut) {
    korvel::asr::set_batch_cohort_target(2);
    {
        korvel::asr::BatchCohortTargetScope outer(4);
        EXPECT_EQ(korvel::asr::batch_cohort_target(), 4);
        try {
            korvel::asr::BatchCohortTargetScope inner(8);
            EXPECT_EQ(korvel::asr::batch_cohort_target(), 8);
            throw std::runtime_error("leaving");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(korvel::asr::batch_cohort_target(), 4);
    }
    EXPECT_EQ(korvel::asr::batch_cohort_target(), 2);
    korvel::asr::set_batch_cohort_target(0);
}
