#pragma once
// Cancellation of service work that crosses threads: the GUI thread cancels an operation that runs on the
// service thread, and the operation's waits (a reply, a vault call, a shared fetch) end at once.
//
// A callback registered with a context object runs on that object's thread, queued, never inside
// cancel(): the canceller may hold locks or be in the middle of its own state change.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The error of a cancelled operation. It is never a CommerceError and is never shown as a failure.
class OperationCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "OperationCancelled"; }
};

class ServiceCancellation {
  public:
    static std::shared_ptr<ServiceCancellation> make() { return std::make_shared<ServiceCancellation>(); }

    bool cancelled() const { return cancelled_.load(); }
    // Throws OperationCancelled once cancelled.
    void check() const;
    void cancel();

    // Runs `callback` once on `context`'s thread after cancel() (soon, when already cancelled), unless the
    // registration is forgotten or the context is gone first. Returns the registration's number.
    quint64 onCancel(QObject* context, std::function<void()> callback);
    // Runs `callback` once inside cancel(), on the canceller's thread (at once when already cancelled).
    // Only for thread-safe, non-blocking callbacks, such as firing a GCancellable.
    quint64 onCancelDirect(std::function<void()> callback);
    void forget(quint64 registration);

  private:
    struct Registration {
        QPointer<QObject> context;
        std::function<void()> callback;
        bool direct = false;
    };
    static void deliver(Registration registration);

    std::atomic<bool> cancelled_{false};
    mutable std::mutex lock_;
    quint64 next_ = 1;
    std::map<quint64, Registration> registrations_;
};
using Cancel = std::shared_ptr<ServiceCancellation>;

// Forgets a registration when it goes out of scope.
class CancelRegistration {
  public:
    CancelRegistration(Cancel cancel, QObject* context, std::function<void()> callback);
    // A direct registration (see onCancelDirect).
    CancelRegistration(Cancel cancel, std::function<void()> direct);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

  private:
    Cancel cancel_;
    quint64 id_ = 0;
};
