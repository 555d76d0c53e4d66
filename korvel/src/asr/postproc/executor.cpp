#include <chrono>
#include <future>
#include <stdexcept>

#include "korvel/asr/postprocessor.h"

namespace korvel::asr::postproc {

thread_local Postprocessor::Executor* Postprocessor::Executor::current_ = nullptr;

namespace {

constexpr const char* kStopping = "postprocessing executor is stopping";

std::thread start_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace

Postprocessor::Executor::Executor(int threads, int queue_capacity)
    : Executor(threads, queue_capacity, start_thread) {}

Postprocessor::Executor::Executor(int threads, int queue_capacity, const ThreadStarter& start)
    : capacity_(uint64_t(queue_capacity < 1 ? 1 : queue_capacity)) {
    const int n = threads < 1 ? 1 : threads;
    try {
        for (int i = 0; i < n; ++i) workers_.push_back(start([this] { worker(); }));
    } catch (...) {
        // Joinable threads left behind would terminate the process when the vector is destroyed.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_available_.notify_all();
        for (std::thread& t : workers_) t.join();
        throw;
    }
}

Postprocessor::Executor::~Executor() {
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_available_.notify_all();
        space_available_.notify_all();
        // A woken caller still has to take the mutex to see the flag; it must not find it destroyed.
        callers_gone_.wait(lock, [this] { return callers_ == 0; });
    }
    for (std::thread& t : workers_) t.join();
}

std::string Postprocessor::Executor::run(std::function<std::string()> job, double* queue_ms) {
    if (current_ == this) return job();
    const auto submitted = std::chrono::steady_clock::now();
    auto task = std::make_shared<std::packaged_task<std::string()>>([job = std::move(job), queue_ms, submitted] {
        if (queue_ms) {
            *queue_ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - submitted)
                                   .count()) /
                        1e6;
        }
        return job();
    });
    std::future<std::string> result = task->get_future();
    {
        std::unique_lock lock(mutex_);
        ++callers_;
        struct Leave {
            Executor* e;
            ~Leave() {
                if (--e->callers_ == 0 && e->stopping_) e->callers_gone_.notify_all();
            }
        } leave{this};
        if (stopping_) throw std::runtime_error(kStopping);
        while (jobs_.size() >= capacity_) {
            space_available_.wait(lock);
            if (stopping_) throw std::runtime_error(kStopping);
        }
        jobs_.push_back([task] { (*task)(); });
    }
    work_available_.notify_one();
    return result.get();
}

size_t Postprocessor::Executor::queued() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void Postprocessor::Executor::worker() {
    current_ = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            work_available_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            if (jobs_.empty()) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        space_available_.notify_one();
        job();
    }
    current_ = nullptr;
}

}  // namespace korvel::asr::postproc
