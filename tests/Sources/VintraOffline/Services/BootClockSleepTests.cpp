// ctest-label: models
// The retry pause on the boot-time clock: it ends after its time, and a cancellation ends it at once.
#include <gtest/gtest.h>

#include "Services/BootClockSleep.h"
#include "commerce/CommerceTestSupport.h"

TEST(BootClockSleepTest, EndsAfterItsTimeOrAtOnceWhenCancelled) {
    commerceTestApplication();
    EXPECT_NO_THROW(finish(sleepOnBootClock(std::chrono::milliseconds(20), nullptr)));

    Cancel before = ServiceCancellation::make();
    before->cancel();
    EXPECT_THROW(finish(sleepOnBootClock(std::chrono::hours(1), before)), OperationCancelled);

    // An hour's pause: only the cancellation can end it within the test's patience.
    Cancel during = ServiceCancellation::make();
    Running<void> pausing(sleepOnBootClock(std::chrono::hours(1), during));
    spinUntil([] { return false; }, 20);
    EXPECT_FALSE(pausing.done());
    during->cancel();
    EXPECT_THROW(pausing.result(), OperationCancelled);
}
