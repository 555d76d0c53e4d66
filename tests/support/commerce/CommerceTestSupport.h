#pragma once
// Set-up shared by the tests of the service client: the one application of a test program, a bounded
// wait on its event loop, and running one coroutine to its end.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// An upper bound for things that happen promptly; it only limits how long a broken build hangs.
inline constexpr int kCommerceTestPatienceMs = 30000;

inline QCoreApplication& commerceTestApplication() {
    static int argc = 1;
    static char name[] = "commerce-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// Runs the event loop until `condition` holds or the patience is used up; returns the condition.
inline bool spinUntil(const std::function<bool()>& condition, int patienceMs = kCommerceTestPatienceMs) {
    if (condition()) return true;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(2);
    bound.start(patienceMs);
    loop.exec();
    return condition();
}

// A coroutine started now whose outcome a test collects later.
template <typename T>
class Running {
  public:
    explicit Running(QCoro::Task<T> task) : state_(std::make_shared<State>()) { run(state_, std::move(task)); }
    bool done() const { return state_->done; }
    // Waits (bounded) and returns the result or rethrows the failure.
    T result() {
        if (!spinUntil([this] { return done(); })) throw std::runtime_error("the task did not finish");
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }
    // The failure's type, after waiting; rethrows it into `check`.
    std::exception_ptr failure() {
        spinUntil([this] { return done(); });
        return state_->error;
    }

  private:
    struct Empty {};
    using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;
    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
    };
    static QCoro::Task<> run(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value.emplace();
            } else {
                state->value.emplace(co_await std::move(task));
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }
    std::shared_ptr<State> state_;
};

template <typename T>
T finish(QCoro::Task<T> task) {
    Running<T> running(std::move(task));
    return running.result();
}
