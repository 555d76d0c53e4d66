#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>

// Awaits an operation that reports its end through a callback, which may also run at once.
class CallbackAwaiter {
  public:
    explicit CallbackAwaiter(std::function<void(std::function<void()> done)> start)
        : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        start_([state, handle] {
            if (state->suspended) {
                handle.resume();
            } else {
                state->finishedEarly = true;
            }
        });
        if (state->finishedEarly) return false;  // done inside start: carry on without suspending
        state->suspended = true;
        return true;
    }
    void await_resume() const noexcept {}

  private:
    struct State {
        bool suspended = false;
        bool finishedEarly = false;
    };
    std::function<void(std::function<void()>)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};
