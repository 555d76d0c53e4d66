// ctest-label: asr
// The post-processing executor: inline nesting, back-pressure, draining at destruction and a failed
// worker start. Waits are bounded polls, never fixed sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "korvel/asr/postprocessor.h"

namespace {

using Executor = korvel::asr::postproc::Postprocessor::Executor;
using namespace std::chrono_literals;

// Polls `done` for up to a minute.
template <typename Pred>
bool eventually(Pred done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A job that blocks until released.
class Gate {
  public:
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    std::string wait(const std::string& value) {
        entered_.fetch_add(1);
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return open_; });
        return value;
    }
    int entered() const { return entered_.load(); }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    std::atomic<int> entered_{0};
};

TEST(PostprocExecutor, RunsJobsAndReportsQueueTimeAndErrors) {
    Executor e(2, 4);
    double queue_ms = -1.0;
    EXPECT_EQ(e.run([] { return std::string("done"); }, &queue_ms), "done");
    EXPECT_GE(queue_ms, 0.0);
    EXPECT_THROW(e.run([]() -> std::string { throw std::invalid_argument("bad"); }, nullptr),
                 std::invalid_argument);
}

TEST(PostprocExecutor, AJobCallingRunFromAWorkerRunsInline) {
    Executor e(1, 1);
    double inner_queue = -7.0;
    const std::string out = e.run([&] { return "outer+" + e.run([] { return std::string("inner"); }, &inner_queue); },
                                  nullptr);
    EXPECT_EQ(out, "outer+inner");
    EXPECT_EQ(inner_queue, -7.0);  // nothing was queued
}

TEST(PostprocExecutor, CallersBlockWhileTheQueueIsFull) {
    Executor e(1, 1);
    Gate gate;
    auto running = std::async(std::launch::async, [&] { return e.run([&] { return gate.wait("a"); }, nullptr); });
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));
    // The worker is busy; this job fills the queue.
    auto queued = std::async(std::launch::async, [&] { return e.run([] { return std::string("b"); }, nullptr); });
    std::atomic<bool> third_queued{false};
    auto blocked = std::async(std::launch::async, [&] {
        return e.run(
            [&] {
                third_queued = true;
                return std::string("c");
            },
            nullptr);
    });
    // Neither later caller can finish while the worker holds the first job.
    EXPECT_EQ(queued.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(blocked.wait_for(0ms), std::future_status::timeout);
    gate.open();
    EXPECT_EQ(running.get(), "a");
    EXPECT_EQ(queued.get(), "b");
    EXPECT_EQ(blocked.get(), "c");
    EXPECT_TRUE(third_queued);
}

TEST(PostprocExecutor, DestructionDrainsTheQueueAndFailsCallersWaitingForSpace) {
    auto owned = std::make_unique<Executor>(1, 1);
    Executor* e = owned.get();
    Gate gate;
    std::atomic<bool> queued_ran{false};
    auto running = std::async(std::launch::async, [&] { return e->run([&] { return gate.wait("a"); }, nullptr); });
    ASSERT_TRUE(eventually([&] { return gate.entered() == 1; }));
    auto queued = std::async(std::launch::async, [&] {
        return e->run(
            [&] {
                queued_ran = true;
                return std::string("b");
            },
            nullptr);
    });
    ASSERT_TRUE(eventually([&] { return e->queued() == 1; }));
    auto waiting = std::async(std::launch::async, [&] {
        try {
            e->run([] { return std::string("never"); }, nullptr);
            return std::string("ran");
        } catch (const std::runtime_error& err) {
            return std::string(err.what());
        }
    });
    // Whether the third caller is already waiting for space or arrives once stopping has begun, it
    // fails: the executor lives until the gate opens, since its worker holds the first job.
    waiting.wait_for(50ms);
    auto destroy = std::async(std::launch::async, [&] { owned.reset(); });
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready);
    const std::string w = waiting.get();
    EXPECT_EQ(w, "postprocessing executor is stopping");
    gate.open();
    destroy.get();
    EXPECT_EQ(running.get(), "a");
    EXPECT_EQ(queued.get(), "b");
    EXPECT_TRUE(queued_ran);
}

TEST(PostprocExecutor, AFailedWorkerStartJoinsTheStartedWorkers) {
    int started = 0;
    const Executor::ThreadStarter start = [&](std::function<void()> body) {
        if (++started == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    // Joinable threads left in the vector would terminate the process here.
    EXPECT_THROW(Executor(4, 1, start), std::system_error);
    EXPECT_EQ(started, 3);
}

}  // namespace
