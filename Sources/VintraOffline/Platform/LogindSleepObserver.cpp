#include "Platform/LogindSleepObserver.h"

#include <QDBusInterface>
#include <QDBusReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kInhibitTimeoutMs = 1000;  // the call is synchronous: a silent bus must not hold the GUI

// Holds inhibitor descriptors; the lock ends when the last copy of a descriptor closes.
struct InhibitorHold {
    std::vector<QDBusUnixFileDescriptor> locks;
};

}  // namespace

LogindSleepObserver::LogindSleepObserver(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    available_ = bus_.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
}

std::shared_ptr<void> LogindSleepObserver::observe(std::function<void()> onSleep) {
    auto hook = std::make_shared<std::function<void()>>(std::move(onSleep));
    onSleep_ = hook;  // weakly: the owner's token is the only strong reference
    return hook;
}

void LogindSleepObserver::prepareForSleep(bool starting) {
    if (!starting) return;
    if (auto hook = onSleep_.lock()) (*hook)();
}

QDBusUnixFileDescriptor LogindSleepObserver::inhibit(const QString& what, const QString& mode) {
    QDBusInterface manager(kService, kPath, kInterface, bus_);
    manager.setTimeout(kInhibitTimeoutMs);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call(QStringLiteral("Inhibit"), what, QStringLiteral("VintraOffline"),
                     QStringLiteral("Capturing a lecture"), mode);
    return reply.isValid() ? reply.value() : QDBusUnixFileDescriptor();
}

std::shared_ptr<void> LogindSleepObserver::holdForCapture() {
    auto hold = std::make_shared<InhibitorHold>();
    if (!available_) return hold;
    for (const auto& [what, mode] : {std::pair{QStringLiteral("idle"), QStringLiteral("block")},
                                     std::pair{QStringLiteral("sleep"), QStringLiteral("delay")}}) {
        QDBusUnixFileDescriptor lock = inhibit(what, mode);
        if (lock.isValid()) hold->locks.push_back(lock);
    }
    return hold;
}
