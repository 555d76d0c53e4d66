#pragma once
// One piece of work with many waiters: the token sign-in that every signed-in request of a generation
// joins, the error-table fetch that every lookup during it joins. The work runs once, as a coroutine of
// its own on the context's thread; each waiter may give up alone (its wait ends as cancelled, the work
// goes on), and only the owner cancels the work itself.
//
// Confined to the context's thread: start, wait and cancel are called there, and waiters resume there,
// always from its event loop (never inside the call that finished the work or cancelled a wait).
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Services/ServiceCancellation.h"

template <typename T>
class SharedTask {
  public:
    // Starts `body(cancel)` at once; `cancel` is the work's own token, fired by cancel().
    template <typename Body>
    static std::shared_ptr<SharedTask> start(QObject* context, Body body) {
        auto task = std::shared_ptr<SharedTask>(new SharedTask(context));
        drive(task->state_, body(task->state_->own));
        return task;
    }

    // The work's result or failure; OperationCancelled as soon as `cancel` fires.
    QCoro::Task<T> wait(Cancel cancel) const {
        auto state = state_;
        if (!state->done) {
            auto waiter = std::make_shared<Waiter>();
            state->waiters.push_back(waiter);
            const std::function<void()> wakeUp = [waiter] { waiter->wake(); };
            CancelRegistration registration(cancel, state->context, wakeUp);
            // Named: GCC 12 may destroy a temporary of a co_await expression twice.
            Sleep sleep{waiter};
            co_await sleep;
        }
        if (cancel) cancel->check();
        if (!state->done) throw OperationCancelled();
        if (state->error) std::rethrow_exception(state->error);
        // A copy for each waiter, made here: QCoro 0.8 moves from an lvalue given to co_return.
        if constexpr (!std::is_void_v<T>) co_return T(*state->value);
    }

    void cancel() const { state_->own->cancel(); }
    bool finished() const { return state_->done; }

  private:
    struct Waiter {
        std::coroutine_handle<> handle;
        bool woken = false;
        void wake() {
            if (woken) return;
            woken = true;
            if (auto resumed = std::exchange(handle, {})) resumed.resume();
        }
    };
    struct Sleep {
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->woken; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { waiter->handle = handle; }
        void await_resume() const noexcept {}
    };
    struct Empty {};
    using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;
    struct State {
        QPointer<QObject> context;
        Cancel own = ServiceCancellation::make();
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    explicit SharedTask(QObject* context) : state_(std::make_shared<State>()) { state_->context = context; }

    // Detached: the coroutine keeps itself (and the state) until the work ends.
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> work) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await work;
                state->value.emplace();
            } else {
                state->value.emplace(co_await work);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        std::vector<std::shared_ptr<Waiter>> waiters = std::move(state->waiters);
        if (!state->context) co_return;
        for (auto& waiter : waiters)
            QMetaObject::invokeMethod(state->context.data(), [waiter] { waiter->wake(); }, Qt::QueuedConnection);
    }

    std::shared_ptr<State> state_;
};
