#include "ZuvuruvUdar/ModelClock.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

class QtClockTimer final : public ClockTimer {
  public:
    QtClockTimer(double seconds, bool repeating, std::function<void()> fire) {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(!repeating);
        const double milliseconds =
            std::clamp(seconds * 1000.0 + 0.5, 0.0, double(std::numeric_limits<int>::max()));
        timer_.setInterval(static_cast<int>(milliseconds));
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
        timer_.start();
    }
    void cancel() override { timer_.stop(); }

  private:
    QTimer timer_;
};

class SystemModelClock final : public ModelClock {
  public:
    Instant now() const override { return Instant::now(); }
    std::unique_ptr<ClockTimer> schedule(double seconds, std::function<void()> fire) override {
        return std::make_unique<QtClockTimer>(seconds, false, std::move(fire));
    }
    std::unique_ptr<ClockTimer> repeat(double seconds, std::function<void()> tick) override {
        return std::make_unique<QtClockTimer>(seconds, true, std::move(tick));
    }
    void post(std::function<void()> fire) override { QTimer::singleShot(0, &context_, std::move(fire)); }

  private:
    QObject context_;
};

}  // namespace

std::unique_ptr<ModelClock> makeSystemModelClock() {
    return std::make_unique<SystemModelClock>();
}

void CancelToken::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& callback : callbacks) callback();
}

void CancelToken::onCancel(std::function<void()> callback) {
    if (cancelled_) {
        callback();
        return;
    }
    callbacks_.push_back(std::move(callback));
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle) {
    // The state lives in the awaiter (the coroutine frame); callbacks hold it weakly and hand the resumption
    // to the event loop, so a timer is never torn down inside its own emission and a canceller never runs
    // the rest of the task inside itself.
    std::weak_ptr<State> weak = state_;
    ModelClock* clock = &clock_;
    auto wake = [weak, clock, handle](bool fired) {
        auto state = weak.lock();
        if (!state || state->resumed) return;
        state->resumed = true;
        state->fired = fired;
        clock->post([handle] { handle.resume(); });
    };
    state_->timer = clock_.schedule(seconds_, [wake] { wake(true); });
    if (token_) token_->onCancel([wake] { wake(false); });
}
