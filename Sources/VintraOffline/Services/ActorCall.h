#pragma once
// How a caller reaches an actor: the service client, the account access service and the error catalogue
// keep their state on one service thread. A call hops to that thread, runs there as a coroutine (so the
// actor's steps interleave only at its awaits) and hops back before the caller resumes; a failure
// travels back as the same exception.
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// `co_await resumeOn(context)`: the coroutine continues on the thread of `context`, from its event loop.
class ThreadHop {
  public:
    explicit ThreadHop(QObject* context) : context_(context) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(context_, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}

  private:
    QObject* context_;
};
inline ThreadHop resumeOn(QObject* context) {
    return ThreadHop(context);
}

// A context on the thread that made it, to come back to. Released through its own thread's event loop.
class ReturnAddress {
  public:
    ReturnAddress() : home_(new QObject) {}
    ThreadHop back() const { return ThreadHop(home_.get()); }

  private:
    struct Later {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    std::unique_ptr<QObject, Later> home_;
};

template <typename Task>
struct TaskResult;
template <typename T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};

// Runs `body()` on the actor's thread and delivers its result (or exception) on the caller's thread.
template <typename Body>
auto onActor(QObject* actor, Body body) -> std::invoke_result_t<Body&> {
    using Result = typename TaskResult<std::invoke_result_t<Body&>>::type;
    ReturnAddress caller;
    co_await resumeOn(actor);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<Result>) {
        try {
            auto step = body();
            co_await step;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await caller.back();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<Result> result;
        try {
            auto step = body();
            result.emplace(co_await step);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await caller.back();
        if (failure) std::rethrow_exception(failure);
        co_return std::move(*result);
    }
}
