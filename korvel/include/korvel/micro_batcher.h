#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "korvel/batching.h"

namespace korvel::asr {

namespace detail {
// Batchers whose inline batch function is running on the calling thread, innermost last.
inline std::vector<const void*>& active_inline_batches() {
    static thread_local std::vector<const void*> active;
    return active;
}
}  // namespace detail

// Collects concurrent single requests of one key into one call of a batch function on a single worker
// thread. Without a worker (batching off or max_batch 1), or for a target of 1, the batch function runs
// at once on the caller's thread. The batch function may run on several threads at once.
template <typename Key, typename Request, typename Result, typename KeyEqual = std::equal_to<Key>>
class MicroBatcher {
  public:
    using BatchFn = std::function<std::vector<Result>(const Key&, std::vector<Request>)>;

    MicroBatcher(const BatchingConfig& config, BatchFn fn, KeyEqual key_equal = KeyEqual())
        : config_(clamp(config)), fn_(std::move(fn)), key_equal_(std::move(key_equal)) {
        if (!fn_) throw std::invalid_argument("MicroBatcher: run callback is empty");
        if (config_.enabled && config_.max_batch > 1) worker_ = std::thread([this] { worker_loop(); });
    }

    ~MicroBatcher() {
        if (on_own_batch_thread()) {
            // A caller fault; a destructor cannot usefully throw, and joining would deadlock.
            std::fprintf(stderr, "MicroBatcher: shutdown from inside its own batch\n");
            std::abort();
        }
        shutdown();
    }

    MicroBatcher(const MicroBatcher&) = delete;
    MicroBatcher& operator=(const MicroBatcher&) = delete;

    Result run(Key key, Request request, int target) {
        std::shared_lock gate(gate_);
        if (!worker_.joinable() || target == 1) {
            {
                std::lock_guard lock(mutex_);
                if (shut_down_) throw std::runtime_error("MicroBatcher: submit after shutdown");
            }
            std::vector<Request> one;
            one.push_back(std::move(request));
            std::vector<Result> results;
            {
                InlineMark mark(this);
                results = fn_(key, std::move(one));
            }
            if (results.size() != 1)
                throw std::runtime_error("MicroBatcher: scalar callback returned wrong result count");
            record_batch(1);
            return std::move(results.front());
        }
        gate.unlock();

        auto job = std::make_shared<Job>();
        job->key = std::move(key);
        job->request = std::move(request);
        job->created_ns = now_ns();
        job->target = target > 0 ? std::min(target, config_.max_batch) : config_.max_batch;
        std::future<Result> future = job->promise.get_future();
        {
            std::lock_guard lock(mutex_);
            if (shut_down_) throw std::runtime_error("MicroBatcher: submit after shutdown");
            if (queue_.size() >= static_cast<size_t>(config_.queue_capacity))
                throw std::runtime_error("MicroBatcher: queue is full");
            queue_.push_back(std::move(job));
        }
        cv_.notify_one();
        return future.get();
    }

    // Stops accepting requests, serves every queued one and joins the worker. Idempotent. Calling it
    // from the worker or from inside an inline batch would deadlock, so that throws std::logic_error.
    void shutdown() {
        if (on_own_batch_thread()) throw std::logic_error("MicroBatcher: shutdown from inside its own batch");
        std::unique_lock gate(gate_);
        {
            std::lock_guard lock(mutex_);
            if (shut_down_) return;
            shut_down_ = true;
        }
        cv_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    BatchMetrics metrics() const {
        BatchMetrics m;
        m.batches = batches_.load();
        m.items = items_.load();
        m.single_item_batches = single_item_batches_.load();
        m.max_batch_size = max_batch_size_.load();
        m.target_batches = target_batches_.load();
        m.deadline_batches = deadline_batches_.load();
        m.target_sum = target_sum_.load();
        m.queue_wait_ns = queue_wait_ns_.load();
        return m;
    }

    const BatchingConfig& config() const { return config_; }
    bool has_worker() const { return worker_.joinable(); }
    // Number of requests waiting in the queue (not those in a running batch).
    size_t queued() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

  private:
    struct Job {
        Key key;
        Request request;
        int64_t created_ns = 0;
        int target = 1;
        std::promise<Result> promise;
    };
    using JobPtr = std::shared_ptr<Job>;

    // Marks the calling thread as running an inline batch of this batcher, so that a shutdown from
    // inside it is refused instead of deadlocking on the submission gate.
    struct InlineMark {
        explicit InlineMark(const void* owner) { detail::active_inline_batches().push_back(owner); }
        ~InlineMark() { detail::active_inline_batches().pop_back(); }
    };

    bool on_own_batch_thread() const {
        if (std::this_thread::get_id() == worker_id_.load()) return true;
        const auto& active = detail::active_inline_batches();
        return std::find(active.begin(), active.end(), static_cast<const void*>(this)) != active.end();
    }

    static BatchingConfig clamp(BatchingConfig c) {
        if (c.max_batch < 2) c.max_batch = 1;
        if (c.max_wait_us < 0) c.max_wait_us = 0;
        if (c.queue_capacity < c.max_batch) c.queue_capacity = c.max_batch;
        if (c.cohort_wait_us < 0) c.cohort_wait_us = 0;
        if (c.stream_slots < 1) c.stream_slots = 1;
        return c;
    }

    static int64_t now_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    int count_key(const Key& key) const {
        int count = 0;
        for (const JobPtr& job : queue_) {
            if (count >= config_.max_batch) break;
            if (key_equal_(job->key, key)) ++count;
        }
        return count;
    }

    void record_batch(uint64_t size) {
        batches_.fetch_add(1);
        items_.fetch_add(size);
        if (size == 1) single_item_batches_.fetch_add(1);
        uint64_t seen = max_batch_size_.load();
        while (seen < size && !max_batch_size_.compare_exchange_weak(seen, size)) {
        }
    }

    void worker_loop() {
        worker_id_.store(std::this_thread::get_id());
        for (;;) {
            std::vector<JobPtr> batch;
            Key key{};
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return !queue_.empty() || shut_down_; });
                if (queue_.empty()) return;
                const JobPtr front = queue_.front();
                key = front->key;
                const int target = front->target;
                const auto deadline = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(front->created_ns + int64_t{config_.max_wait_us} * 1000));
                cv_.wait_until(lock, deadline, [&] { return shut_down_ || count_key(key) >= target; });
                const int available = count_key(key);
                const int64_t cut_ns = now_ns();
                for (auto it = queue_.begin();
                     it != queue_.end() && batch.size() < size_t(config_.max_batch);) {
                    if (key_equal_((*it)->key, key)) {
                        batch.push_back(std::move(*it));
                        it = queue_.erase(it);
                    } else {
                        ++it;
                    }
                }
                (available >= target ? target_batches_ : deadline_batches_).fetch_add(1);
                target_sum_.fetch_add(static_cast<uint64_t>(target));
                queue_wait_ns_.fetch_add(
                    static_cast<uint64_t>(std::max<int64_t>(0, cut_ns - front->created_ns)));
            }
            run_batch(key, batch);
        }
    }

    void run_batch(const Key& key, std::vector<JobPtr>& batch) {
        std::vector<Request> requests;
        requests.reserve(batch.size());
        for (JobPtr& job : batch) requests.push_back(std::move(job->request));
        std::vector<Result> results;
        try {
            results = fn_(key, std::move(requests));
            if (results.size() != batch.size())
                throw std::runtime_error("MicroBatcher: callback returned wrong result count");
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            for (JobPtr& job : batch) job->promise.set_exception(error);
            return;
        }
        record_batch(batch.size());
        for (size_t i = 0; i < batch.size(); ++i) batch[i]->promise.set_value(std::move(results[i]));
    }

    const BatchingConfig config_;
    const BatchFn fn_;
    const KeyEqual key_equal_;
    std::shared_mutex gate_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<JobPtr> queue_;
    bool shut_down_ = false;
    std::thread worker_;
    std::atomic<std::thread::id> worker_id_{};

    std::atomic<uint64_t> batches_{0}, items_{0}, single_item_batches_{0}, max_batch_size_{0};
    std::atomic<uint64_t> target_batches_{0}, deadline_batches_{0}, target_sum_{0}, queue_wait_ns_{0};
};

}  // namespace korvel::asr
