// The model's worker threads: a job's result resumes its awaiter on the creating thread; an owner that
// goes away waits only a bound for a job that never ends, and that job then resumes no one.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>

#include "Services/SerialExecutor.h"
#include "TestApp.h"
#include "ThreadGate.h"

namespace {

// A coroutine of the test's own whose frame the test destroys itself, resumed or not.
struct Probe {
    struct promise_type {
        Probe get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

Probe awaitJob(SerialExecutor::Awaiter<int> job, int& result) {
    result = co_await job;
}

// Runs the event loop until `done` holds; the bound only keeps a broken test from hanging.
template <typename Predicate>
bool pollUntil(Predicate done) {
    QDeadlineTimer bound(20000);
    while (!done()) {
        if (bound.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

TEST(SerialExecutor, AJobsResultResumesItsAwaiterOnTheCreatingThread) {
    testApp();
    auto executor = std::make_unique<SerialExecutor>("test");
    int result = 0;
    Probe probe = awaitJob(executor->run([] { return 7; }), result);
    ASSERT_TRUE(pollUntil([&] { return probe.handle.done(); }));
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(SerialExecutor::release(std::move(executor), std::chrono::milliseconds(20000)));
    probe.handle.destroy();
}

TEST(SerialExecutor, ReleaseWaitsOnlyItsBoundForAJobThatDoesNotEndAndThatJobResumesNoOne) {
    testApp();
    auto executor = std::make_unique<SerialExecutor>("test");
    ThreadGate gate;
    std::atomic<QThread*> worker = nullptr;
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> jobAlive = sentinel;
    int result = 0;
    Probe probe = awaitJob(executor->run([&gate, &worker, sentinel] {
        worker = QThread::currentThread();
        gate.pass();  // a read that never answers
        return 7;
    }), result);
    sentinel.reset();
    ASSERT_TRUE(gate.waitArrived());
    bool threadDeleted = false;
    QObject::connect(worker.load(), &QObject::destroyed, [&threadDeleted] { threadDeleted = true; });

    EXPECT_FALSE(SerialExecutor::release(std::move(executor), std::chrono::milliseconds(50)));

    // The job ends later; its result reaches no one, and the executor goes once its thread has ended.
    gate.release();
    ASSERT_TRUE(pollUntil([&] { return jobAlive.expired() && threadDeleted; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(probe.handle.done());
    EXPECT_EQ(result, 0);
    probe.handle.destroy();
}

}  // namespace
