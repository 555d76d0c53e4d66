#pragma once

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

// One worker thread for blocking work of the model (the capture pipeline's start and stop, an import's
// decoding). Jobs run one after another; a coroutine awaits a job and resumes on the thread that made the
// executor (the GUI thread). A job must not throw: it catches what it can fail with and returns it.
class SerialExecutor {
  public:
    explicit SerialExecutor(const char* name) {
        thread_.setObjectName(QString::fromLatin1(name));
        worker_ = new QObject;
        worker_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
        thread_.start();
        owner_ = new QObject;
    }
    // Finishes the jobs already handed over, then ends the thread; their continuations are dropped.
    ~SerialExecutor() {
        thread_.quit();
        thread_.wait();
        delete owner_;
    }
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    template <typename Result>
    class Awaiter {
      public:
        Awaiter(SerialExecutor& executor, std::function<Result()> job) : executor_(&executor), job_(std::move(job)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            auto slot = result_;
            QPointer<QObject> owner = executor_->owner_;
            QMetaObject::invokeMethod(
                executor_->worker_,
                [slot, job = std::move(job_), owner, handle]() mutable {
                    slot->emplace(job());
                    if (owner) QMetaObject::invokeMethod(owner, [handle] { handle.resume(); }, Qt::QueuedConnection);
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
    QThread thread_;
    QObject* worker_ = nullptr;
    QObject* owner_ = nullptr;  // lives on the creating thread; continuations are queued to it
};
