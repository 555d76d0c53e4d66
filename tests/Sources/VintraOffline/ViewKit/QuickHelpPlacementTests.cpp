#include "ViewKit/QuickHelpPlacement.h"

#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

namespace {

const QRectF kScreen(0, 25, 1440, 875);  // a visible area below a 25-pixel top bar

TEST(QuickHelpPlacement, BelowAboveAndClampedTable) {
    struct Case {
        const char* name;
        QRectF anchor;
        QSizeF size;
        QRectF expected;
    };
    const Case cases[] = {
        {"centred 6 below", QRectF(700, 100, 40, 30), QSizeF(100, 40), QRectF(670, 136, 100, 40)},
        {"flips above near the bottom", QRectF(700, 850, 40, 30), QSizeF(100, 40), QRectF(670, 804, 100, 40)},
        {"clamped to the left edge", QRectF(0, 100, 20, 20), QSizeF(100, 40), QRectF(8, 126, 100, 40)},
        {"clamped to the right edge", QRectF(1430, 100, 10, 20), QSizeF(100, 40), QRectF(1332, 126, 100, 40)},
        {"exactly fits below", QRectF(700, 800, 40, 20), QSizeF(100, 66), QRectF(670, 826, 100, 66)},
        {"larger than the screen", QRectF(10, 10, 10, 10), QSizeF(5000, 5000), QRectF(8, 33, 1424, 859)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuickHelpPlacement::frame(c.anchor, c.size, kScreen), c.expected) << c.name;
    }
}

TEST(QuickHelpPlacement, AlwaysAtLeastEightInside) {
    for (double x : {-100.0, 0.0, 500.0, 1439.0, 2000.0}) {
        for (double y : {-50.0, 25.0, 400.0, 899.0, 1200.0}) {
            const QRectF frame = QuickHelpPlacement::frame(QRectF(x, y, 30, 30), QSizeF(300, 120), kScreen);
            EXPECT_GE(frame.left(), kScreen.left() + 8);
            EXPECT_LE(frame.right(), kScreen.right() - 8);
            EXPECT_GE(frame.top(), kScreen.top() + 8);
            EXPECT_LE(frame.bottom(), kScreen.bottom() - 8);
        }
    }
}

TEST(QuickHelpTextLayout, MaximumWidthAndWrapping) {
    EXPECT_EQ(QuickHelpTextLayout::maximumWidth(1440), 280);
    EXPECT_EQ(QuickHelpTextLayout::maximumWidth(200), 164);
    EXPECT_EQ(QuickHelpTextLayout::maximumWidth(50), 40);

    ensureApplication();
    QFont font;
    font.setPixelSize(11);
    const QSizeF one = QuickHelpTextLayout::size(QStringLiteral("Copy"), font, 280);
    EXPECT_LT(one.width(), 60);
    const QSizeF wrapped =
        QuickHelpTextLayout::size(QString(40, QLatin1Char(' ')).replace(" ", "word "), font, 120);
    EXPECT_EQ(wrapped.width(), 120);
    EXPECT_GT(wrapped.height(), 2 * one.height());
    EXPECT_GE(QuickHelpTextLayout::size(QString(), font, 280).width(), 1);
}

}  // namespace
