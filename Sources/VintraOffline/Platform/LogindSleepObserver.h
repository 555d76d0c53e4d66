#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>
#include <memory>

// The login manager's view of sleep on the system bus (org.freedesktop.login1): it tells when the machine
// is about to sleep, and hands out inhibitor locks that keep it awake or delay the sleep while a capture
// runs. Without a system bus (or without the login manager) it does nothing.
class LogindSleepObserver final : public QObject {
    Q_OBJECT
  public:
    // `bus` is normally the system bus; tests pass a private bus with a stand-in login1 object.
    explicit LogindSleepObserver(QDBusConnection bus, QObject* parent = nullptr);

    bool available() const { return available_; }
    // Calls `onSleep` on each PrepareForSleep(true) until the returned token is dropped.
    std::shared_ptr<void> observe(std::function<void()> onSleep);
    // A capture's hold: an "idle" block and a "sleep" delay lock; dropping the token releases both.
    std::shared_ptr<void> holdForCapture();

  private slots:
    void prepareForSleep(bool starting);

  private:
    QDBusUnixFileDescriptor inhibit(const QString& what, const QString& mode);

    QDBusConnection bus_;
    bool available_ = false;
    std::weak_ptr<std::function<void()>> onSleep_;
};
