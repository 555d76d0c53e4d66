// ctest-label: pipeline
// The logind observer against a stand-in login1 manager on the test session bus: the capture's two
// inhibitor locks (held while capturing, released after the stop) and PrepareForSleep stopping capture.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "PipelineHarness.h"
#include "Platform/LogindSleepObserver.h"

namespace {

// The part of org.freedesktop.login1.Manager the observer uses. Each lock is a pipe: the manager keeps
// the read end and sees the lock released when every copy of the write end is closed.
class Login1StandIn final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
  public:
    ~Login1StandIn() override {
        for (int fd : readEnds) ::close(fd);
    }
    QStringList requests;
    std::vector<int> readEnds;

    int held() const {
        int count = 0;
        for (int fd : readEnds) {
            pollfd entry{fd, POLLIN, 0};
            const bool released = ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLIN));
            count += released ? 0 : 1;
        }
        return count;
    }

  public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        requests << what + u':' + mode;
        (void)who;
        (void)why;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return {};
        readEnds.push_back(fds[0]);
        QDBusUnixFileDescriptor lock(fds[1]);  // keeps its own copy
        ::close(fds[1]);
        return lock;
    }

  signals:
    void PrepareForSleep(bool start);
};

TEST(LogindSleepObserver, CaptureHoldsIdleAndSleepLocksAndSleepStopsIt) {
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no session bus (run through scripts/test)";
    testApp();
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    Login1StandIn manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.login1")));
    LogindSleepObserver observer(bus);
    ASSERT_TRUE(observer.available());

    PipelineHarness h;
    h.script->paced = true;  // the capture runs until the sleep stops it
    h.monitoring = true;     // the model registers its sleep observer only then
    h.observeSleep = [&observer](std::function<void()> onSleep) { return observer.observe(std::move(onSleep)); };
    h.holdCaptureActivity = [&observer] { return observer.holdForCapture(); };
    AppModel& model = h.start();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    EXPECT_EQ(manager.requests, (QStringList{QStringLiteral("idle:block"), QStringLiteral("sleep:delay")}));
    EXPECT_EQ(manager.held(), 2);

    emit manager.PrepareForSleep(true);
    ASSERT_TRUE(runUntil([&] { return !model.listening() && !model.stopping(); }));
    EXPECT_TRUE(runUntil([&] { return manager.held() == 0; }));  // released once the stop is done
    h.model.reset();
    bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
}

TEST(LogindSleepObserver, WithoutTheLoginManagerItIsAbsentAndHoldsNothing) {
    testApp();
    LogindSleepObserver observer(QDBusConnection(QStringLiteral("not-connected")));
    EXPECT_FALSE(observer.available());
    EXPECT_NE(observer.holdForCapture(), nullptr);
}

}  // namespace

#include "LogindSleepObserverTests.moc"
