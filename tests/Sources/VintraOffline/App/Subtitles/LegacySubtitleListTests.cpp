// ctest-label: captions ui
// The table rendering of the subtitle list on a real list view (offscreen): the placeholder, measuring and
// its cache, the follow state and its publication, the reader's place.
#include "App/Subtitles/LegacySubtitleCoordinator.h"
#include "App/Subtitles/LegacySubtitleTable.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "ShellTestSupport.h"

namespace {

SubtitleLine line(int n, int words = 30) {
    QStringList text;
    for (int i = 0; i < words; ++i) text.append(QStringLiteral("word%1").arg(n));
    return SubtitleLine{QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QChar(u'0'))),
                        text.join(u' '), QStringLiteral("translation %1").arg(n)};
}

std::vector<SubtitleLine> lines(int count, int words = 30) {
    std::vector<SubtitleLine> made;
    for (int n = 0; n < count; ++n) made.push_back(line(n, words));
    return made;
}

struct ListHarness {
    ListHarness() {
        ensureApplication();
        coordinator = std::make_unique<LegacySubtitleCoordinator>();
        coordinator->onFollowingChanged = [this](bool value) { published.push_back(value); };
        table()->resize(400, 300);
        table()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(table()));
        configuration.lectureID = lecture;
        configuration.sourceColor = Qt::white;
        configuration.translationColor = QColor::fromRgbF(0.64f, 0.93f, 0.85f);
        configuration.emptyMessage = QStringLiteral("Nothing yet");
    }
    LegacySubtitleTable* table() const { return coordinator->table(); }
    QScrollBar* bar() const { return table()->verticalScrollBar(); }
    void apply() { coordinator->update(configuration); }
    // Moves the list as the reader's wheel would.
    void readerScrollsTo(int value) {
        table()->userScrolling = true;
        bar()->setValue(value);
        table()->userScrolling = false;
    }
    int atEnd() const { return bar()->maximum() - bar()->value(); }

    QUuid lecture = QUuid::createUuid();
    LegacySubtitleTranscript configuration;
    std::unique_ptr<LegacySubtitleCoordinator> coordinator;
    std::vector<bool> published;
};

TEST(LegacySubtitleList, ThePlaceholderKeepsItsIDAlsoInTranslationOnlyMode) {
    ListHarness h;
    for (const CaptionDisplayContent content :
         {CaptionDisplayContent::bilingual, CaptionDisplayContent::translation, CaptionDisplayContent::source}) {
        h.configuration.content = content;
        h.apply();
        ASSERT_EQ(h.coordinator->lines().size(), 1u);
        EXPECT_EQ(h.coordinator->lines()[0].id, LegacySubtitleCoordinator::emptyID());
        EXPECT_EQ(h.coordinator->rowText(0), QStringLiteral("Nothing yet"));
        EXPECT_EQ(h.table()->model()->rowCount(), 1);
    }
}

TEST(LegacySubtitleList, DisplayContentChoosesTheTexts) {
    ListHarness h;
    SubtitleLine noSource = line(1);
    noSource.source.clear();
    h.configuration.lines = {line(0, 2), noSource};
    const QString source = h.configuration.lines[0].source;
    struct Case {
        CaptionDisplayContent content;
        QString first, second;
    };
    const Case cases[] = {
        {CaptionDisplayContent::bilingual, source + "\ntranslation 0", "translation 1"},
        {CaptionDisplayContent::source, source, ""},
        {CaptionDisplayContent::translation, "translation 0", "translation 1"},
    };
    for (const Case& c : cases) {
        h.configuration.content = c.content;
        h.apply();
        EXPECT_EQ(h.coordinator->rowText(0), c.first);
        EXPECT_EQ(h.coordinator->rowText(1), c.second);
    }
}

TEST(LegacySubtitleList, OnlyAWidthChangeAboveHalfAPointMeasuresAgain) {
    ListHarness h;
    double width = 380;
    h.coordinator->setContentWidthSource([&] { return width; });
    h.configuration.lines = lines(3);
    h.apply();
    const qint64 first = h.coordinator->measurements();
    EXPECT_EQ(first, 3);
    width += 0.5;
    h.apply();
    EXPECT_EQ(h.coordinator->measurements(), first);
    width += 0.6;
    h.apply();
    EXPECT_EQ(h.coordinator->measurements(), first + 3);
    EXPECT_DOUBLE_EQ(h.coordinator->contentWidth(), 381.1);
    // A new line is the only one measured; a changed line is measured again.
    h.configuration.lines.push_back(line(3));
    h.configuration.lines[1].translation = QStringLiteral("changed");
    h.apply();
    EXPECT_EQ(h.coordinator->measurements(), first + 5);
    // A narrow list measures at width 1, and heights cover the text plus the inset.
    width = 4;
    h.apply();
    EXPECT_GE(h.coordinator->layout(0).height, 5);
}

TEST(LegacySubtitleList, ARowOutOfRangeHasHeightOneAndNoText) {
    ListHarness h;
    h.configuration.lines = lines(2);
    h.apply();
    for (const int row : {-1, 2, 100}) {
        EXPECT_EQ(h.coordinator->layout(row).height, 1);
        EXPECT_EQ(h.coordinator->layout(row).text, nullptr);
        EXPECT_FALSE(h.coordinator->data(h.coordinator->index(row), Qt::DisplayRole).isValid());
    }
    EXPECT_GT(h.coordinator->layout(1).height, 1);
    EXPECT_FALSE(h.coordinator->flags(h.coordinator->index(0)) & Qt::ItemIsSelectable);
    EXPECT_EQ(h.table()->focusPolicy(), Qt::NoFocus);
}

TEST(LegacySubtitleList, ALectureChangePublishesTrueOnceOnTheNextTurn) {
    ListHarness h;
    h.configuration.lines = lines(20);
    h.apply();
    QCoreApplication::processEvents();
    h.published.clear();
    h.readerScrollsTo(0);
    ASSERT_FALSE(h.coordinator->following());
    QCoreApplication::processEvents();
    EXPECT_EQ(h.published, std::vector<bool>{false});

    h.published.clear();
    h.configuration.followsLatest = false;
    h.configuration.lectureID = QUuid::createUuid();
    h.apply();
    h.configuration.lectureID.reset();  // none counts as a lecture of its own
    h.apply();
    EXPECT_TRUE(h.published.empty()) << "published on the next turn, not at once";
    EXPECT_TRUE(h.coordinator->following());
    EXPECT_EQ(h.atEnd(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.published, std::vector<bool>{true});
}

TEST(LegacySubtitleList, TheOwnersFlagCountsOnlyWhenItChanges) {
    ListHarness h;
    h.configuration.lines = lines(20);
    h.apply();
    h.readerScrollsTo(0);
    ASSERT_FALSE(h.coordinator->following());
    // The flag still reads true (the publication of false has not arrived): the reader's state stays.
    h.configuration.followsLatest = true;
    h.apply();
    EXPECT_FALSE(h.coordinator->following());
    EXPECT_EQ(h.bar()->value(), 0);
    // It turns false, then true again: following resumes at the end.
    h.configuration.followsLatest = false;
    h.apply();
    EXPECT_FALSE(h.coordinator->following());
    h.configuration.followsLatest = true;
    h.apply();
    EXPECT_TRUE(h.coordinator->following());
    EXPECT_EQ(h.atEnd(), 0);
}

TEST(LegacySubtitleList, FollowsTheEndWithin12PointsAndOwnScrollsNeverChangeIt) {
    ListHarness h;
    h.configuration.lines = lines(20);
    h.apply();
    EXPECT_TRUE(h.coordinator->following());
    EXPECT_EQ(h.atEnd(), 0);
    const int end = h.bar()->maximum();
    h.readerScrollsTo(end - 13);
    EXPECT_FALSE(h.coordinator->following());
    h.readerScrollsTo(end - 12);
    EXPECT_TRUE(h.coordinator->following());
    // Growing content while following: still at the end. A programmatic move does not count.
    h.configuration.lines.push_back(line(20));
    h.apply();
    EXPECT_EQ(h.atEnd(), 0);
    h.bar()->setValue(0);
    EXPECT_TRUE(h.coordinator->following());
    // While following, an update that changes nothing scrolls back to the end.
    h.apply();
    EXPECT_EQ(h.atEnd(), 0);
}

TEST(LegacySubtitleList, TheReadersPlaceIsKeptOrClampedWhenItsLineIsGone) {
    ListHarness h;
    h.configuration.lines = lines(30);
    h.apply();
    const QModelIndex tenth = h.coordinator->index(10);
    h.readerScrollsTo(h.table()->visualRect(tenth).top() + h.bar()->value() + 7);
    ASSERT_FALSE(h.coordinator->following());
    const int offsetBefore = h.table()->visualRect(h.coordinator->index(10)).top();
    EXPECT_EQ(offsetBefore, -7);

    // Rows above grow, a row is added at the end and the style changes: the tenth row stays put.
    h.configuration.lines[2] = line(2, 120);
    h.configuration.lines.push_back(line(30));
    h.configuration.fontSize = 24;
    h.configuration.appearance += 1;
    h.apply();
    EXPECT_EQ(h.table()->visualRect(h.coordinator->index(10)).top(), offsetBefore);
    // A resize keeps it too.
    h.table()->resize(300, 280);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.table()->visualRect(h.coordinator->index(10)).top(), offsetBefore);

    // Its line is gone: the scroll position stays, clamped into the shorter list.
    const int position = h.bar()->value();
    std::vector<SubtitleLine> rest(h.configuration.lines.begin(), h.configuration.lines.begin() + 10);
    rest.insert(rest.end(), h.configuration.lines.begin() + 11, h.configuration.lines.end());
    h.configuration.lines = rest;
    h.apply();
    EXPECT_EQ(h.bar()->value(), std::min(position, h.bar()->maximum()));
    h.configuration.lines = lines(2, 2);
    h.apply();
    EXPECT_EQ(h.bar()->value(), h.bar()->maximum());
    EXPECT_FALSE(h.coordinator->following());
}

TEST(LegacySubtitleList, OnePublicationPerTurnAndNoneAfterStop) {
    ListHarness h;
    h.configuration.lines = lines(20);
    h.apply();
    QCoreApplication::processEvents();
    h.published.clear();
    const int end = h.bar()->maximum();
    h.readerScrollsTo(0);
    h.readerScrollsTo(end);
    h.readerScrollsTo(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(h.published, std::vector<bool>{false});

    h.published.clear();
    h.readerScrollsTo(end);
    h.coordinator->stop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(h.published.empty());
    // Stopped: updates change nothing.
    h.configuration.lines = lines(2);
    h.apply();
    EXPECT_EQ(h.coordinator->lines().size(), 20u);
}

TEST(LegacySubtitleList, AWheelTurnIsTheReadersScroll) {
    ListHarness h;
    h.configuration.lines = lines(20);
    h.apply();
    ASSERT_TRUE(h.coordinator->following());
    QWheelEvent wheel(QPointF(50, 50), h.table()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(0, 0),
                      QPoint(0, 480), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(h.table()->viewport(), &wheel);
    EXPECT_LT(h.bar()->value(), h.bar()->maximum() - 12);
    EXPECT_FALSE(h.coordinator->following());
    EXPECT_FALSE(h.table()->userScrolling);
}

}  // namespace
