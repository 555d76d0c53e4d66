#include "Services/BootClockSleep.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <coroutine>
#include <memory>
#include <optional>
#include <system_error>

namespace {

// Resumes the sleeper once, from the event loop (never inside the notifier's own signal, which the
// resumed coroutine destroys).
struct Wake {
    std::coroutine_handle<> handle;
    bool fired = false;
    void fire() {
        if (fired) return;
        fired = true;
        if (handle) QTimer::singleShot(0, [h = handle] { h.resume(); });
    }
};

struct WakeAwaiter {
    std::shared_ptr<Wake> wake;
    bool await_ready() const { return wake->fired; }
    void await_suspend(std::coroutine_handle<> handle) const { wake->handle = handle; }
    void await_resume() const {}
};

}  // namespace

QCoro::Task<> sleepOnBootClock(std::chrono::milliseconds duration, Cancel cancel) {
    if (cancel) cancel->check();
    if (duration.count() <= 0) co_return;
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(duration.count() / 1000);
    when.it_value.tv_nsec = static_cast<long>((duration.count() % 1000) * 1000000);
    if (::timerfd_settime(fd, 0, &when, nullptr) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "timerfd_settime");
    }
    auto wake = std::make_shared<Wake>();
    {
        QSocketNotifier notifier(fd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [wake] { wake->fire(); });
        std::optional<CancelRegistration> onCancel;
        if (cancel) onCancel.emplace(cancel, &notifier, [wake] { wake->fire(); });
        WakeAwaiter waiting{wake};
        co_await waiting;
        onCancel.reset();
        notifier.setEnabled(false);
    }
    ::close(fd);
    if (cancel) cancel->check();
}
