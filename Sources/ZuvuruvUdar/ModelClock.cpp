#include "ZuvuruvUdar/ModelClock.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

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

// A one-shot timer on CLOCK_BOOTTIME, which keeps counting while the system is suspended (a QTimer's
// monotonic clock stops). Falls back to a QTimer when the kernel refuses the descriptor.
class BootTimeClockTimer final : public ClockTimer {
  public:
    BootTimeClockTimer(double seconds, std::function<void()> fire) : fire_(std::move(fire)) {
        descriptor_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (descriptor_ < 0) {
            fallback_ = std::make_unique<QtClockTimer>(seconds, false, std::move(fire_));
            return;
        }
        const double clamped = std::clamp(std::isfinite(seconds) ? seconds : 0.0, 0.0, 1e9);
        itimerspec spec{};
        spec.it_value.tv_sec = static_cast<time_t>(clamped);
        spec.it_value.tv_nsec = static_cast<long>((clamped - std::floor(clamped)) * 1e9);
        // A zero value would disarm the timer: the shortest wait is one nanosecond.
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
        timerfd_settime(descriptor_, 0, &spec, nullptr);
        notifier_ = std::make_unique<QSocketNotifier>(descriptor_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
            std::uint64_t expirations = 0;
            if (::read(descriptor_, &expirations, sizeof expirations) < 0) return;
            notifier_->setEnabled(false);
            if (auto fire = std::exchange(fire_, {})) fire();
        });
    }
    ~BootTimeClockTimer() override {
        notifier_.reset();
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    void cancel() override {
        fire_ = {};
        if (notifier_) notifier_->setEnabled(false);
        if (fallback_) fallback_->cancel();
    }

  private:
    int descriptor_ = -1;
    std::function<void()> fire_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QtClockTimer> fallback_;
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
    std::unique_ptr<ClockTimer> scheduleCountingSuspend(double seconds, std::function<void()> fire) override {
        return std::make_unique<BootTimeClockTimer>(seconds, std::move(fire));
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
