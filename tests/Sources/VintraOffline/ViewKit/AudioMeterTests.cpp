#include "ViewKit/AudioMeter.h"

#include "ViewKit/Theme.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(AudioMeterBars, IdleBarsHaveTheFixedHeightsInTheLineColour) {
    const double heights[] = {4, 8, 13, 7, 18, 10};
    for (double t : {0.0, 12345.6}) {
        for (int i = 0; i < AudioMeter::kBars; ++i) {
            const MeterBar bar = audioMeterBar(i, t, 0.7f, false);
            EXPECT_EQ(bar.height, heights[i % 6]) << i;
            EXPECT_EQ(bar.color, Theme::line());
        }
    }
}

TEST(AudioMeterBars, ActiveBarsFollowTheLevelAndRepeatTheirOpacities) {
    const double opacities[] = {0.35, 0.57, 0.79};
    for (int i = 0; i < AudioMeter::kBars; ++i) {
        const MeterBar quiet = audioMeterBar(i, 3.0, 0.0f, true);
        EXPECT_EQ(quiet.height, 4) << i;
        EXPECT_NEAR(quiet.color.alphaF(), opacities[i % 3], 0.002) << i;
        const double phase = std::abs(std::sin(i * 0.75 + 3.0 * 4));
        EXPECT_NEAR(audioMeterBar(i, 3.0, 1.0f, true).height, 28 * phase + 4, 1e-9);
    }
    // At level 1 the tallest bar reaches the full 32 when its phase peaks; no clamp above that.
    const double peak = (M_PI / 2 - 0 * 0.75) / 4;  // bar 0 peaks here
    EXPECT_NEAR(audioMeterBar(0, peak, 1.0f, true).height, 32, 1e-9);
    EXPECT_NEAR(audioMeterBar(0, peak, 2.0f, true).height, 60, 1e-9);
    // The pattern repeats every pi/4 seconds.
    EXPECT_NEAR(audioMeterBar(5, 1.0, 0.5f, true).height, audioMeterBar(5, 1.0 + M_PI / 4, 0.5f, true).height,
                1e-9);
}

TEST(AudioMeter, AnimatesOnlyWhileActiveAndShown) {
    ensureApplication();
    AudioMeter meter;
    meter.setClock([] { return 100.0; });
    EXPECT_EQ(meter.size(), QSize(141, 32));
    meter.show();
    EXPECT_FALSE(meter.animating());
    const QString idleName = meter.accessibleName();
    meter.setActive(true);
    EXPECT_TRUE(meter.animating());
    EXPECT_NE(meter.accessibleName(), idleName);
    meter.hide();
    EXPECT_FALSE(meter.animating());
    meter.show();
    EXPECT_TRUE(meter.animating());
    meter.setActive(false);
    EXPECT_FALSE(meter.animating());
    EXPECT_EQ(meter.accessibleName(), idleName);

    // An idle meter draws the same picture every time.
    const QImage first = meter.grab().toImage();
    meter.setClock([] { return 987.0; });
    EXPECT_EQ(meter.grab().toImage(), first);
    EXPECT_GT(distinctColours(first), 1);
}

}  // namespace
