#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

// One worker thread for blocking work (the capture pipeline's start and stop, an import's decoding, the
// keychain's calls). Jobs run one after another; a coroutine awaits a job and resumes on the thread that
// made the executor. A job must not throw: it catches what it can fail with and returns it.
class SerialExecutor {
  public:
    explicit SerialExecutor(const char* name) {
        thread_.setObjectName(QString::fromLatin1(name));
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_.start();
        relay_->owner = new QObject;
    }
    // Finishes the jobs already handed over, then ends the thread; their continuations are dropped.
    ~SerialExecutor() {
        thread_.quit();
        thread_.wait();
        dropContinuations();
    }
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Ends `executor` as its destructor does, but waits at most `bound` for the job it is running: a job
    // blocked for good (in a read of a file that never answers, say) must not hold its owner's
    // destruction, and so the application, open. Such an executor is left to finish that job by itself,
    // resuming no one, and is deleted on the application's thread once its thread has ended. Returns
    // whether the thread ended within the bound.
    static bool release(std::unique_ptr<SerialExecutor> executor, std::chrono::milliseconds bound) {
        if (!executor) return true;
        executor->thread_.quit();
        if (executor->thread_.wait(QDeadlineTimer(bound))) return true;
        executor->dropContinuations();
        SerialExecutor* left = executor.release();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            auto once = std::make_shared<std::once_flag>();
            auto remove = [left, once] { std::call_once(*once, [left] { delete left; }); };
            QObject::connect(&left->thread_, &QThread::finished, application, remove, Qt::QueuedConnection);
            if (left->thread_.isFinished()) remove();  // it ended before the connection was made
        }
        return false;
    }

    template <typename Result>
    class Awaiter {
      public:
        Awaiter(SerialExecutor& executor, std::function<Result()> job) : executor_(&executor), job_(std::move(job)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            auto slot = result_;
            auto relay = executor_->relay_;
            QMetaObject::invokeMethod(
                executor_->worker_,
                [slot, job = std::move(job_), relay, handle]() mutable {
                    slot->emplace(job());
                    // Posted under the lock, so the owner cannot be deleted in between; deleting it
                    // later removes the posted resumption.
                    std::lock_guard guard(relay->lock);
                    if (relay->owner)
                        QMetaObject::invokeMethod(relay->owner, [handle] { handle.resume(); }, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        }
        Result await_resume() { return std::move(**result_); }

      private:
        SerialExecutor* executor_;
        std::function<Result()> job_;
        std::shared_ptr<std::optional<Result>> result_ = std::make_shared<std::optional<Result>>();
    };

    // `co_await executor.run(job)` (name the awaiter first: `auto step = executor.run(job); co_await step;`).
    template <typename Job>
    auto run(Job job) -> Awaiter<std::invoke_result_t<Job&>> {
        using Result = std::invoke_result_t<Job&>;
        return Awaiter<Result>(*this, std::function<Result()>(std::move(job)));
    }

  private:
    // What a job's completion reaches: the owner object that continuations are queued to (it lives on
    // the creating thread), or nothing once they are dropped.
    struct Relay {
        std::mutex lock;
        QObject* owner = nullptr;
    };

    // On the creating thread.
    void dropContinuations() {
        QObject* owner = nullptr;
        {
            std::lock_guard guard(relay_->lock);
            owner = relay_->owner;
            relay_->owner = nullptr;
        }
        delete owner;
    }

    QThread thread_;
    QObject* worker_ = nullptr;
    std::shared_ptr<Relay> relay_ = std::make_shared<Relay>();
};
