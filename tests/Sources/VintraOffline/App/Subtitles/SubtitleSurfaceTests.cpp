// ctest-label: captions ui
#include "App/Subtitles/SubtitleRepaintSignature.h"
#include "App/Subtitles/SubtitleSurfaceView.h"

#include "ShellTestSupport.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool contains(const std::vector<QWidget*>& widgets, QWidget* widget) {
    return std::find(widgets.begin(), widgets.end(), widget) != widgets.end();
}

TEST(SubtitleSurfaceView, MarksOnlyTheVisibleTree) {
    ensureApplication();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* shown = new QLabel(QStringLiteral("shown"));
    auto* hiddenBranch = new QWidget;
    auto* belowHidden = new QLabel(QStringLiteral("below"), hiddenBranch);
    layout->addWidget(shown);
    layout->addWidget(hiddenBranch);
    SubtitleSurfaceView surface(content, 0.5);
    surface.resize(400, 200);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    hiddenBranch->hide();
    auto* scrolledAway = new QLabel(QStringLiteral("away"), content);
    scrolledAway->setGeometry(1000, 1000, 50, 20);  // outside the content: nothing of it on screen
    scrolledAway->show();

    const std::vector<QWidget*> marked = SubtitleSurfaceView::markVisibleContent(content);
    EXPECT_TRUE(contains(marked, content));
    EXPECT_TRUE(contains(marked, shown));
    EXPECT_FALSE(contains(marked, hiddenBranch));
    EXPECT_FALSE(contains(marked, belowHidden));
    EXPECT_FALSE(contains(marked, scrolledAway));
}

TEST(SubtitleSurfaceView, UnchangedSizeRequestsNothingAndHeightAloneRequestsTheShadow) {
    ensureApplication();
    SubtitleSurfaceView surface(new QLabel(QStringLiteral("caption")), 0.5);
    surface.resize(800, 400);
    surface.show();  // a hidden widget gets its resize events only when shown
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    QCoreApplication::processEvents();
    surface.resize(800, 400);
    EXPECT_FALSE(surface.repaintScheduled());
    const int shadows = surface.shadowRefreshes();
    surface.resize(800, 300);
    EXPECT_TRUE(surface.repaintScheduled());
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.shadowRefreshes(), shadows + 1);
    EXPECT_EQ(surface.content()->size(), QSize(800, 300));
}

TEST(SubtitleRepaintSignature, OneRequestPerDistinctSignatureOrSurface) {
    ensureApplication();
    SubtitleSurfaceView surface(new QLabel(QStringLiteral("caption")), 0.5);
    SubtitleSurfaceView other(new QLabel(QStringLiteral("caption")), 0.5);
    QCoreApplication::processEvents();
    SubtitleRepaintSignature signature;
    const QUuid line = QUuid::createUuid();
    std::vector<SubtitleLine> lines{{line, QStringLiteral("hello"), QStringLiteral("hallo")}};
    auto passesAfter = [](SubtitleSurfaceView& view) {
        QCoreApplication::processEvents();
        return view.repaintPasses();
    };

    signature.update(1, lines, nullptr);  // outside a panel: nothing
    const int start = passesAfter(surface);
    signature.update(1, lines, &surface);
    EXPECT_EQ(passesAfter(surface), start + 1) << "the first update always asks";
    signature.update(1, lines, &surface);
    EXPECT_EQ(passesAfter(surface), start + 1) << "same revision and equal lines";
    lines[0].translation = QStringLiteral("Hallo!");
    signature.update(1, lines, &surface);
    EXPECT_EQ(passesAfter(surface), start + 2) << "one line's translation changed";
    signature.update(2, lines, &surface);
    EXPECT_EQ(passesAfter(surface), start + 3) << "the appearance revision changed";
    const int otherStart = passesAfter(other);
    signature.update(2, lines, &other);
    EXPECT_EQ(passesAfter(other), otherStart + 1) << "another surface";
    EXPECT_EQ(surface.shadowRefreshes(), 0);
}

}  // namespace

namespace {

TEST(SubtitleSurfaceView, RequestsBeforeAPassJoinItAndKeepTheShadowFlag) {
    ensureApplication();
    SubtitleSurfaceView surface(new QLabel(QStringLiteral("caption")), 0.5);
    QCoreApplication::processEvents();
    const int passes = surface.repaintPasses();
    const int shadows = surface.shadowRefreshes();
    for (const auto& [first, second] : {std::pair{false, true}, std::pair{true, false}}) {
        surface.requestRepaint(first);
        surface.requestRepaint(second);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(surface.repaintPasses(), passes + 2);
    EXPECT_EQ(surface.shadowRefreshes(), shadows + 2);
    // The flag went with its pass: the next one refreshes no shadow unless asked.
    surface.requestRepaint(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.repaintPasses(), passes + 3);
    EXPECT_EQ(surface.shadowRefreshes(), shadows + 2);
}

TEST(SubtitleSurfaceView, ARequestInsideAPassQueuesAnother) {
    ensureApplication();
    SubtitleSurfaceView surface(new QLabel(QStringLiteral("caption")), 0.5);
    QCoreApplication::processEvents();
    const int passes = surface.repaintPasses();
    bool again = true;
    QObject::connect(&surface, &SubtitleSurfaceView::repainting, &surface, [&] {
        if (!again) return;
        again = false;
        surface.requestRepaint(false);
        EXPECT_TRUE(surface.repaintScheduled());
    });
    surface.requestRepaint(false);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(surface.repaintPasses(), passes + 2);
    EXPECT_FALSE(surface.repaintScheduled());
}

// The background is drawn with the source operator: whatever the pixels held, the corners end up fully
// transparent, and the middle carries exactly the background opacity.
TEST(SubtitleSurfaceView, RendersTransparentCornersAndTheOpacityInside) {
    ensureApplication();
    for (const double opacity : {0.5, 1.0, 0.1}) {
        auto* content = new QWidget;
        SubtitleSurfaceView surface(content, opacity);
        surface.resize(200, 100);
        QImage image(200, 100, QImage::Format_ARGB32);
        image.fill(QColor(255, 0, 0, 255));
        surface.render(&image);
        for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 99), QPoint(199, 99)}) {
            EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << opacity;
        }
        const QColor middle = image.pixelColor(100, 50);
        EXPECT_NEAR(middle.alphaF(), opacity, 1.0 / 255) << opacity;
        EXPECT_NEAR(middle.redF(), 0.075, 2.0 / 255) << opacity;
    }
}

TEST(SubtitleSurfaceView, OpacityIsClamped) {
    const std::pair<double, double> cases[] = {{std::nan(""), 0.95}, {INFINITY, 0.95}, {-INFINITY, 0.95},
                                               {0.05, 0.1},         {1.7, 1.0},        {0.5, 0.5}};
    for (const auto& [given, kept] : cases) EXPECT_EQ(SubtitleSurfaceView::clampOpacity(given), kept) << given;
}

}  // namespace
