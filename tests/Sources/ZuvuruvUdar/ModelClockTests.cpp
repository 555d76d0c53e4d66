// ctest-label: core
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>

#include <optional>

#include <QDeadlineTimer>
#include <QEventLoop>

#include "FakeModelClock.h"

namespace {

// The event loop the system clock's timers fire on; one for the executable.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "ModelClockTests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

QCoro::Task<> sleeper(ModelClock& clock, double seconds, std::shared_ptr<CancelToken> token,
                      std::optional<bool>& result) {
    result = co_await sleepFor(clock, seconds, std::move(token));
}

TEST(ModelClock, SleepEndsWhenTheTimeHasPassed) {
    FakeModelClock clock;
    std::optional<bool> result;
    auto task = sleeper(clock, 0.45, CancelToken::make(), result);
    clock.advance(0.44);
    EXPECT_FALSE(result.has_value());
    clock.advance(0.01);
    EXPECT_EQ(result, true);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ModelClock, CancelWakesASleepAtOnceButNotInsideTheCanceller) {
    FakeModelClock clock;
    auto token = CancelToken::make();
    std::optional<bool> result;
    auto task = sleeper(clock, 10, token, result);
    token->cancel();
    EXPECT_FALSE(result.has_value());
    clock.runPosted();
    EXPECT_EQ(result, false);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ModelClock, AlreadyCancelledTokenDoesNotSleep) {
    FakeModelClock clock;
    auto token = CancelToken::make();
    token->cancel();
    std::optional<bool> result;
    auto task = sleeper(clock, 10, token, result);
    EXPECT_EQ(result, false);
}

TEST(ModelClock, RepeatingTimerTicksUntilCancelled) {
    FakeModelClock clock;
    int ticks = 0;
    auto timer = clock.repeat(0.1, [&] { ++ticks; });
    clock.advance(0.35);
    EXPECT_EQ(ticks, 3);
    timer->cancel();
    clock.advance(1);
    EXPECT_EQ(ticks, 3);
}

// The production clock's suspend-counting wait runs on the event loop once, and a cancelled one never.
TEST(ModelClock, SystemWaitCountingSuspendFiresOnceAndNotWhenCancelled) {
    ensureApplication();
    auto clock = makeSystemModelClock();
    int fired = 0;
    int cancelledFired = 0;
    auto timer = clock->scheduleCountingSuspend(0.02, [&] { ++fired; });
    auto cancelled = clock->scheduleCountingSuspend(0.01, [&] { ++cancelledFired; });
    cancelled->cancel();
    QDeadlineTimer bound(20000);
    while (fired == 0 && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // Further passes must not fire it again.
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelledFired, 0);
}

}  // namespace
