#include "App/Shell/MenuCommands.h"
#include "App/Subtitles/SubtitlePanelGeometry.h"
#include "App/Subtitles/SubtitleSurfaceView.h"

#include "ShellTestSupport.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(MenuCommands, EnablementTable) {
    struct Case {
        MenuState state;
        bool newLecture, capture, summary;
        const char* captureKey;
    };
    MenuState idle;
    MenuState listening = idle;
    listening.listening = true;
    MenuState starting = idle;
    starting.starting = true;
    MenuState importing = idle;
    importing.importing = true;
    MenuState ready = idle;
    ready.hasSelection = true;
    ready.selectionHasCompletedRecord = true;
    MenuState queued = ready;
    queued.selectionQueuedForSummary = true;
    MenuState empty = idle;
    empty.hasSelection = true;
    const Case cases[] = {
        {idle, true, true, false, "ui.3ba21902955c5889"},
        {listening, false, true, false, "ui.e223458ee3090dec"},
        {starting, false, false, false, "ui.3ba21902955c5889"},
        {importing, false, false, false, "ui.3ba21902955c5889"},
        {ready, true, true, true, "ui.3ba21902955c5889"},
        {queued, true, true, false, "ui.3ba21902955c5889"},
        {empty, true, true, false, "ui.3ba21902955c5889"},
    };
    int row = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(MenuCommands::newLectureEnabled(c.state), c.newLecture) << row;
        EXPECT_EQ(MenuCommands::captureEnabled(c.state), c.capture) << row;
        EXPECT_EQ(MenuCommands::summaryEnabled(c.state), c.summary) << row;
        EXPECT_EQ(MenuCommands::captureTitleKey(c.state), QString::fromLatin1(c.captureKey)) << row;
        ++row;
    }
}

TEST(SubtitlePanelGeometry, CentredEightyAboveTheBottomOfTheVisibleArea) {
    EXPECT_EQ(SubtitlePanelGeometry::initialFrame(QSize(1000, 420), QRect(0, 25, 1440, 875)),
              QRect(220, 900 - 80 - 420, 1000, 420));
    EXPECT_EQ(SubtitlePanelGeometry::initialFrame(QSize(1000, 574), QRect(1920, 0, 2560, 1400)),
              QRect(1920 + 1280 - 500, 1400 - 80 - 574, 1000, 574));
    EXPECT_EQ(SubtitlePanelGeometry::initialFrame(QSize(1000, 420), std::nullopt), QRect(0, 0, 1000, 420));
}

TEST(SubtitleSurfaceView, OpacityClampAndCoalescedRepaints) {
    EXPECT_EQ(SubtitleSurfaceView::clampOpacity(0), 0.1);
    EXPECT_EQ(SubtitleSurfaceView::clampOpacity(2), 1.0);
    EXPECT_EQ(SubtitleSurfaceView::clampOpacity(0.65), 0.65);
    EXPECT_EQ(SubtitleSurfaceView::clampOpacity(std::numeric_limits<double>::quiet_NaN()), 0.95);
    EXPECT_EQ(SubtitleSurfaceView::clampOpacity(std::numeric_limits<double>::infinity()), 0.95);

    ensureApplication();
    SubtitleSurfaceView surface(new QLabel(QStringLiteral("caption")), 0.5);
    surface.resize(800, 400);
    QCoreApplication::processEvents();
    const int passes = surface.repaintPasses();
    const int shadows = surface.shadowRefreshes();
    surface.requestRepaint(false);
    surface.requestRepaint(true);
    surface.requestRepaint(false);
    EXPECT_TRUE(surface.repaintScheduled());
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.repaintPasses(), passes + 1) << "requests made while one is pending join it";
    EXPECT_EQ(surface.shadowRefreshes(), shadows + 1) << "one request asked for the shadow";
    surface.requestRepaint(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.shadowRefreshes(), shadows + 1);

    // The background is dark and translucent inside the rounded corners, clear outside them.
    QImage image(surface.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    surface.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    EXPECT_NEAR(image.pixelColor(400, 10).alphaF(), 0.5, 0.02);
}

}  // namespace
