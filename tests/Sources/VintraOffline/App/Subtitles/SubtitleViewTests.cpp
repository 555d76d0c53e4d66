// ctest-label: captions ui
// The subtitle window's content on the real panel (offscreen): status, colours, displayed content, the
// empty text, following with its jump button, lecture changes, appearance changes and the size mend.
#include "App/Subtitles/LegacySubtitleCoordinator.h"
#include "App/Subtitles/LegacySubtitleTable.h"
#include "App/Subtitles/SubtitleHeaderButton.h"
#include "App/Subtitles/SubtitleJumpButton.h"
#include "ViewKit/QuickHelp.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "SubtitleWindowTestSupport.h"

namespace {

QString key(const char* k) {
    return L10n::t(QString::fromLatin1(k));
}

// Moves the list as the reader's wheel would, then lets the publication arrive.
void readerScrollsTo(SubtitleView& view, int value) {
    LegacySubtitleTable* table = view.list()->table();
    table->userScrolling = true;
    table->verticalScrollBar()->setValue(value);
    table->userScrolling = false;
    QCoreApplication::processEvents();
}

TEST(SubtitleView, TheDemoStatusWinsOverListening) {
    SubtitleWindowHarness harness;
    harness.open();
    SubtitleView& view = *harness.view();
    EXPECT_EQ(view.statusText(), key("ui.eb0c326b60ae897a"));
    harness.model->addDemo();
    harness.model->toggleDemoCaptions();
    ASSERT_TRUE(harness.model->demonstrating());
    EXPECT_EQ(view.statusText(), key("ui.dbe5442e2406c79a"));
    harness.model->setListening(true);
    EXPECT_EQ(view.statusText(), key("ui.dbe5442e2406c79a"));
    harness.model->stopDemoCaptions();
    EXPECT_EQ(view.statusText(), key("ui.e439dda33dbaf08b"));
    harness.model->setListening(false);
}

TEST(SubtitleView, DefaultAndSetColoursAlsoForTheTooltips) {
    Preferences preferences;
    const SubtitleView::Colours standard = SubtitleView::colours(preferences);
    EXPECT_EQ(standard.source, QColor::fromRgbF(1, 1, 1, 0.85f));
    EXPECT_EQ(standard.translation, QColor::fromRgbF(0.64f, 0.93f, 0.85f));
    EXPECT_EQ(standard.empty, QColor::fromRgbF(1, 1, 1, 0.7f));
    EXPECT_EQ(standard.tooltipForeground, QColor(Qt::white));
    EXPECT_EQ(standard.tooltipBackground, QColor::fromRgbF(0, 0, 0, 0.95f));

    preferences.captionTextColor = CaptionTextColor{1.0, 0.85, 0.25};
    preferences.captionBackgroundOpacity = 0.5;
    const SubtitleView::Colours set = SubtitleView::colours(preferences);
    const QColor yellow = QColor::fromRgbF(1.0f, 0.85f, 0.25f);
    EXPECT_EQ(set.source, yellow);
    EXPECT_EQ(set.translation, yellow);
    EXPECT_EQ(set.tooltipForeground, yellow);
    EXPECT_EQ(set.tooltipBackground, QColor::fromRgbF(0, 0, 0, 0.5f));

    // The window's hover help takes them from the model's preferences.
    SubtitleWindowHarness harness;
    harness.open();
    harness.model->setCaptionTextColor(1.0, 0.85, 0.25);
    harness.model->setCaptionBackgroundOpacity(0.5);
    const QuickHelpAppearance help = quickHelpAppearance(harness.view()->settingsButton());
    EXPECT_EQ(help.foreground, yellow);
    EXPECT_EQ(help.background, QColor::fromRgbF(0, 0, 0, 0.5f));
}

TEST(SubtitleView, UnsetDisplayContentShowsBothTextsAndTheEmptyTextShowsWithoutLines) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 1);
    SubtitleWindowHarness harness(libraryWith({lecture}));
    harness.open();
    SubtitleView& view = *harness.view();
    const Transcript& record = lecture.records.front();
    EXPECT_EQ(view.list()->rowText(0), record.source + u'\n' + record.translation);
    harness.model->setCaptionDisplayContent(CaptionDisplayContent::source);
    EXPECT_EQ(view.list()->rowText(0), record.source);
    harness.model->setCaptionDisplayContent(CaptionDisplayContent::translation);
    EXPECT_EQ(view.list()->rowText(0), record.translation);

    SubtitleWindowHarness empty;
    empty.open();
    ASSERT_TRUE(empty.model->selected().has_value());  // a first lecture, without records
    EXPECT_TRUE(empty.view()->lines().empty());
    EXPECT_EQ(empty.view()->list()->rowText(0), key("ui.75c3e9962c78fac7"));
}

TEST(SubtitleView, DraftsJoinTheRecordsAsTheyAreSpoken) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 2);
    SubtitleWindowHarness harness(libraryWith({lecture}));
    harness.open();
    LiveCaptions& captions = harness.model->captions();
    const QUuid id = QUuid::createUuid();
    captions.begin(id);
    captions.source(QStringLiteral("now being said"), id);
    captions.translation(QStringLiteral("gerade gesagt"), id);
    const std::vector<SubtitleLine>& lines = harness.view()->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.back().id, id);
    EXPECT_EQ(harness.view()->list()->rowText(2), QStringLiteral("now being said\ngerade gesagt"));
}

TEST(SubtitleView, TheJumpButtonShowsExactlyWhileNotFollowing) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 40);
    SubtitleWindowHarness harness(libraryWith({lecture}));
    harness.open();
    SubtitleView& view = *harness.view();
    QScrollBar* bar = view.list()->table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), bar->maximum()) << "starts at the newest line";
    EXPECT_TRUE(view.jumpButton()->isHidden());

    readerScrollsTo(view, 0);
    EXPECT_FALSE(view.following().followsLatest);
    EXPECT_FALSE(view.jumpButton()->isHidden());
    // New lines do not move a reader who looks at earlier ones.
    harness.model->updateSelected([](Lecture& l) { l.records.append(recordWith(QStringLiteral("new"))); });
    EXPECT_EQ(bar->value(), 0);

    view.jumpButton()->click();
    EXPECT_TRUE(view.following().followsLatest);
    EXPECT_TRUE(view.jumpButton()->isHidden());
    EXPECT_EQ(bar->value(), bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.jumpButton()->isHidden());

    // Scrolling back within 12 points of the end resumes following.
    readerScrollsTo(view, 0);
    ASSERT_FALSE(view.jumpButton()->isHidden());
    readerScrollsTo(view, bar->maximum() - 10);
    EXPECT_TRUE(view.following().followsLatest);
    EXPECT_TRUE(view.jumpButton()->isHidden());
}

TEST(SubtitleView, ALectureChangeResumesFollowing) {
    Lecture first = lectureWithLines(QStringLiteral("Week 1"), 40);
    Lecture second = lectureWithLines(QStringLiteral("Week 2"), 30);
    SubtitleWindowHarness harness(libraryWith({first, second}));
    harness.open();
    SubtitleView& view = *harness.view();
    readerScrollsTo(view, 0);
    ASSERT_FALSE(view.following().followsLatest);
    harness.model->select(second);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.following().followsLatest);
    EXPECT_TRUE(view.jumpButton()->isHidden());
    QScrollBar* bar = view.list()->table()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(view.lines().front().source.startsWith(QStringLiteral("Week 2")));
}

TEST(SubtitleView, ARecordChangedInPlaceMeasuresItsLineAlone) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 5);
    Lecture other = lectureWithLines(QStringLiteral("Week 2"), 3);
    SubtitleWindowHarness harness(libraryWith({lecture, other}));
    harness.open();
    SubtitleView& view = *harness.view();
    const qint64 before = view.list()->measurements();
    harness.model->updateRecord(lecture.id, lecture.records[2].id, [](Transcript& record) {
        record.source = QStringLiteral("recognised now");
        record.translation = QStringLiteral("jetzt erkannt");
    });
    EXPECT_EQ(view.list()->rowText(2), QStringLiteral("recognised now\njetzt erkannt"));
    EXPECT_EQ(view.list()->measurements(), before + 1);
    // A lecture the window does not show is no reason to build its lines again.
    const std::vector<SubtitleLine> shown = view.lines();
    harness.model->updateRecord(other.id, other.records[0].id, [](Transcript& record) { record.source.clear(); });
    EXPECT_EQ(view.lines().size(), shown.size());
    EXPECT_EQ(view.list()->measurements(), before + 1);
}

TEST(SubtitleView, ARevisionBumpMeasuresEveryRowAgain) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 5);
    SubtitleWindowHarness harness(libraryWith({lecture}));
    harness.open();
    SubtitleView& view = *harness.view();
    const qint64 before = view.list()->measurements();
    harness.model->refreshCaptionAppearance();
    EXPECT_EQ(view.list()->measurements(), before + 5);
    harness.model->setCaptionFontSize(30);
    EXPECT_EQ(view.list()->layout(0).text->begin().begin().fragment().charFormat().font().pixelSize(), 30);
}

// A size from an edited settings file is drawn within 12 to 72 points, in the rows and in the window's
// height, and the file keeps what it holds.
TEST(SubtitleView, AHugeStoredSizeDrawsAt72AndLeavesTheFileAlone) {
    nlohmann::json edited = Preferences().toJson();
    edited["captionFontSize"] = 1e9;
    const QByteArray preferences = QByteArray::fromStdString(edited.dump(2));
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 2);
    SubtitleWindowHarness harness(libraryWith({lecture}), preferences);
    ASSERT_EQ(harness.model->preferences().captionFontSize, 1e9);
    const QByteArray stored = harness.h.read(QStringLiteral("preferences.json"));
    SubtitlePanel* panel = harness.open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->height(), 7 * 72 + 70);
    const QTextDocument* text = harness.view()->list()->layout(0).text.get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->begin().begin().fragment().charFormat().font().pixelSize(), 72);
    harness.view()->setShowSettings(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(harness.h.read(QStringLiteral("preferences.json")), stored);
    EXPECT_EQ(harness.model->preferences().captionFontSize, 1e9);
}

TEST(SubtitleView, HidingTheWindowClosesThePopover) {
    SubtitleWindowHarness harness;
    harness.open();
    SubtitleView& view = *harness.view();
    view.settingsButton()->click();
    ASSERT_TRUE(view.showSettings());
    ASSERT_NE(view.popover(), nullptr);
    view.closeButton()->click();
    EXPECT_FALSE(harness.model->subtitleVisible());
    EXPECT_FALSE(view.showSettings());
    EXPECT_EQ(view.popover(), nullptr);
}

TEST(SubtitleView, TheContentAsksItsSurfaceForOneRepaintPerDistinctLines) {
    Lecture lecture = lectureWithLines(QStringLiteral("Week 1"), 2);
    SubtitleWindowHarness harness(libraryWith({lecture}));
    SubtitlePanel* panel = harness.open();
    SubtitleSurfaceView* surface = panel->surface();
    QCoreApplication::processEvents();
    const int passes = surface->repaintPasses();
    harness.model->setListening(true);  // rebuilds, with the same lines
    QCoreApplication::processEvents();
    EXPECT_EQ(surface->repaintPasses(), passes);
    harness.model->setListening(false);
    harness.model->updateSelected([](Lecture& l) { l.records.front().translation = QStringLiteral("changed"); });
    QCoreApplication::processEvents();
    EXPECT_GT(surface->repaintPasses(), passes);
}

}  // namespace
