#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

// The two-phase termination of the application. Every request to end the process (the quit command,
// closing the main window, SIGTERM or SIGINT) comes here. The first request starts the model's shutdown
// and is refused; requests while it runs are refused too; when the shutdown has finished, the request is
// repeated and this time the process ends, exactly once.
class AppDelegate final : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        // Awaits the model's orderly shutdown; empty when there is no model (the process ends at once).
        std::function<QCoro::Task<>()> shutdown;
        // Ends the event loop.
        std::function<void()> terminate;
    };

    explicit AppDelegate(Actions actions, QObject* parent = nullptr);

    enum class Answer { terminateNow, cancel };
    // Asks to terminate; the answer says whether the process ends now.
    Answer requestTermination();

    // The model was shut down without a termination request (the UI smoke test's walk does it): from now on
    // a request ends the process at once instead of shutting down again.
    void markShutdownComplete() { shutdownComplete_ = true; }

    bool terminating() const { return terminating_; }
    bool shutdownComplete() const { return shutdownComplete_; }

  private:
    QCoro::Task<> runShutdown();

    Actions actions_;
    bool terminating_ = false;
    bool shutdownComplete_ = false;
    bool terminated_ = false;
    std::optional<QCoro::Task<>> shutdownTask_;
};
