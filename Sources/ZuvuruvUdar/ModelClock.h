#pragma once

#include "ZuvuruvUdar/Instant.h"

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

// Every wait of the application model (debounce, alert cool-down, playback ticks, demo steps) goes
// through this clock, so tests drive time by hand and run instantly and deterministically.
// All of it is used on the GUI thread only.

// A scheduled callback; dropping the handle or calling cancel() stops it from firing.
class ClockTimer {
  public:
    virtual ~ClockTimer() = default;
    virtual void cancel() = 0;
};

class ModelClock {
  public:
    virtual ~ModelClock() = default;

    // Wall-clock time for the dates the model stores (lastSavedAt, summary dates, record times).
    virtual Instant now() const = 0;
    // Runs `fire` once, `seconds` from now on the monotonic clock, on the GUI thread.
    virtual std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) = 0;
    // Runs `fire` every `seconds` until the handle is cancelled or dropped.
    virtual std::unique_ptr<ClockTimer> repeat(double seconds, std::function<void()> tick) = 0;
    // Like schedule(), but the time the computer spends suspended counts towards `seconds`: for waits
    // the user measures by the wall (a notice that should be gone after a sleep).
    virtual std::unique_ptr<ClockTimer> scheduleCountingSuspend(double seconds, std::function<void()> fire) {
        return schedule(seconds, std::move(fire));
    }
    // Runs `fire` soon, from the event loop, never from inside the caller.
    virtual void post(std::function<void()> fire) = 0;
};

// The production clock: QTimer (precise) on the GUI thread's event loop.
std::unique_ptr<ModelClock> makeSystemModelClock();

// A cancellation request shared by a task and its owner. Cancelling wakes a sleep at once (through the
// clock's post, so the sleeper never resumes inside the canceller).
class CancelToken {
  public:
    static std::shared_ptr<CancelToken> make() { return std::make_shared<CancelToken>(); }

    bool cancelled() const { return cancelled_; }
    void cancel();
    // Called once when cancel() runs; immediately when already cancelled.
    void onCancel(std::function<void()> callback);

  private:
    bool cancelled_ = false;
    std::vector<std::function<void()>> callbacks_;
};

// `co_await sleepFor(clock, seconds, token)`: resumes after `seconds`, or early when the token is
// cancelled. Yields true when the full time passed, false when cancelled (also when cancelled before).
class SleepAwaiter {
  public:
    SleepAwaiter(ModelClock& clock, double seconds, std::shared_ptr<CancelToken> token)
        : clock_(clock), seconds_(seconds), token_(std::move(token)) {}

    bool await_ready() const noexcept { return token_ && token_->cancelled(); }
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept { return !(token_ && token_->cancelled()) && state_->fired; }

  private:
    struct State {
        bool resumed = false;
        bool fired = false;
        std::unique_ptr<ClockTimer> timer;
    };
    ModelClock& clock_;
    double seconds_;
    std::shared_ptr<CancelToken> token_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline SleepAwaiter sleepFor(ModelClock& clock, double seconds, std::shared_ptr<CancelToken> token) {
    return SleepAwaiter(clock, seconds, std::move(token));
}
