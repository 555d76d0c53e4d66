#include "ViewKit/RecordListView.h"
#include "WidgetTestSupport.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>

namespace {

// Runs the event loop until the condition holds, for at most five seconds.
bool eventually(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

// A row whose height is its record's area divided by the width it gets: wider means lower.
class AreaRow : public QWidget {
  public:
    using QWidget::QWidget;
    int area = 0;
    QUuid id;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return (area + width - 1) / width; }
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }
};

struct Record {
    QUuid id;
    int area;
};

class Rows : public RecordListView::Source {
  public:
    QVector<Record> records;
    int binds = 0;

    int count() const override { return int(records.size()); }
    QUuid id(int index) const override { return records[index].id; }
    QWidget* createRow(QWidget* parent) override { return new AreaRow(parent); }
    void bindRow(QWidget* row, int index) override {
        ++binds;
        auto* area = static_cast<AreaRow*>(row);
        area->area = records[index].area;
        area->id = records[index].id;
        area->updateGeometry();
    }
    // Exact content height of the rows at a width.
    int height(int width) const {
        int sum = 0;
        for (const Record& record : records) sum += (record.area + width - 1) / width;
        return sum;
    }
};

// Records of varied heights: 30 to 120 pixels at width 300.
QVector<Record> records(int count) {
    QVector<Record> out;
    for (int i = 0; i < count; ++i) out.append({QUuid::createUuid(), 300 * (30 + (i * 37) % 91)});
    return out;
}

class RecordList : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override {
        rows.records = records(5000);
        list = std::make_unique<RecordListView>();
        list->setAnimationMilliseconds(0);
        list->resize(300, 400);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSource(&rows);
        list->show();
        list->layoutNow();
    }

    QScrollBar* bar() const { return list->verticalScrollBar(); }

    // Scrolls through the whole list by screens, as a reader would.
    void visitAll() {
        for (int value = 0; value <= bar()->maximum(); value += 300) {
            bar()->setValue(value);
        }
        list->scrollToEnd();
    }

    // The rows' widgets within the visible area, by their geometry.
    QRect geometryOf(const QUuid& id) const {
        QWidget* widget = list->rowWidget(id);
        return widget ? widget->geometry() : QRect();
    }

    Rows rows;
    std::unique_ptr<RecordListView> list;
};

TEST_F(RecordList, KeepsWidgetsOnlyNearTheVisibleAreaAndRecyclesThem) {
    // Three screens of 400 at rows of 30 to 120: never more than 400 * 3 / 30 + 2 widgets.
    const int bound = 400 * 3 / 30 + 2;
    EXPECT_LE(list->liveRowCount(), bound);
    EXPECT_GT(list->liveRowCount(), 0);
    const int createdAtStart = list->createdRowCount();

    visitAll();
    list->scrollToId(rows.records[2500].id);
    bar()->setValue(0);
    EXPECT_LE(list->liveRowCount(), bound);
    // Widgets leaving the window are filled again rather than made anew.
    EXPECT_LE(list->createdRowCount(), 2 * bound);
    EXPECT_EQ(list->createdRowCount(), list->liveRowCount() + list->pooledRowCount());
    EXPECT_GT(rows.binds, list->createdRowCount() * 10);
    EXPECT_LE(createdAtStart, list->createdRowCount());

    // Every live widget shows the record of its id.
    for (const Record& record : rows.records) {
        if (auto* row = static_cast<AreaRow*>(list->rowWidget(record.id))) {
            EXPECT_EQ(row->id, record.id);
        }
    }
}

TEST_F(RecordList, MeasuredHeightsAreKeptPerRecordAndWidth) {
    EXPECT_NE(list->contentHeight(), rows.height(300)) << "unmeasured rows count with an estimate";
    visitAll();
    EXPECT_EQ(list->contentHeight(), rows.height(300));

    list->resize(600, 400);
    list->layoutNow();
    visitAll();
    EXPECT_EQ(list->contentHeight(), rows.height(600));

    // Back at the first width, every height is known without showing a row again.
    const int bindsBefore = rows.binds;
    list->resize(300, 400);
    list->layoutNow();
    EXPECT_EQ(list->contentHeight(), rows.height(300));
    EXPECT_LE(rows.binds - bindsBefore, 3 * 400 / 30 + 2);
}

TEST_F(RecordList, ScrollsExactlyToAnIdCentredAndToTheEnd) {
    for (int index : {2500, 4990, 17}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(list->scrollToId(rows.records[index].id));
        const QRect row = geometryOf(rows.records[index].id);
        ASSERT_TRUE(row.isValid());
        if (bar()->value() > 0 && bar()->value() < bar()->maximum()) {
            EXPECT_NEAR(row.center().y(), list->viewport()->height() / 2, 1);
        }
        EXPECT_EQ(row.height(), (rows.records[index].area + 299) / 300);
    }
    // The first rows cannot be centred: the list stops at its top.
    list->scrollToId(rows.records[0].id);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_EQ(geometryOf(rows.records[0].id).top(), 0);
    EXPECT_FALSE(list->scrollToId(QUuid::createUuid()));

    list->scrollToEnd();
    EXPECT_EQ(bar()->value(), bar()->maximum());
    EXPECT_EQ(geometryOf(rows.records.back().id).bottom() + 1, list->viewport()->height());
}

TEST_F(RecordList, TrailingItemsFollowTheRowsAndHiddenOnesTakeNoRoom) {
    auto* caption = new QWidget;
    caption->setFixedHeight(90);
    auto* anchor = new QWidget;
    anchor->setObjectName(QStringLiteral("latest-caption"));
    anchor->setFixedHeight(1);
    auto* empty = new QWidget;
    empty->setFixedHeight(220);
    list->addLeadingItem(empty);
    list->addTrailingItem(caption);
    list->addTrailingItem(anchor);
    empty->hide();
    visitAll();
    EXPECT_EQ(list->contentHeight(), rows.height(300) + 91);
    EXPECT_EQ(anchor->geometry().bottom() + 1, list->viewport()->height());
    EXPECT_EQ(caption->geometry().bottom() + 1, anchor->geometry().top());
    EXPECT_EQ(geometryOf(rows.records.back().id).bottom() + 1, caption->geometry().top());

    caption->hide();
    ASSERT_TRUE(eventually([&] { return list->contentHeight() == rows.height(300) + 1; }));
    list->scrollToEnd();
    EXPECT_EQ(geometryOf(rows.records.back().id).bottom() + 1, anchor->geometry().top());

    // A leading item shown again pushes the rows down.
    rows.records.clear();
    list->reload();
    empty->show();
    ASSERT_TRUE(eventually([&] { return anchor->geometry().top() == 220; }));
    EXPECT_EQ(list->contentHeight(), 221);
    EXPECT_EQ(empty->geometry(), QRect(0, 0, 300, 220));
}

TEST_F(RecordList, NearTheBottomMeansLessThan65PixelsFromTheEnd) {
    list->scrollToEnd();
    EXPECT_TRUE(list->nearBottom());
    QSignalSpy changes(list.get(), &RecordListView::nearBottomChanged);
    const struct {
        int fromEnd;
        bool near;
    } cases[] = {{64, true}, {65, false}, {400, false}, {64, true}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromEnd);
        bar()->setValue(bar()->maximum() - c.fromEnd);
        EXPECT_EQ(list->nearBottom(), c.near);
    }
    // Written only when the answer changes.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(RecordList, ReloadKeepsRowsWithTheirRecordsAndTheViewInPlace) {
    list->scrollToId(rows.records[2000].id);
    QWidget* shown = list->rowWidget(rows.records[2000].id);
    const QRect before = geometryOf(rows.records[2000].id);
    rows.records.insert(0, {QUuid::createUuid(), 300 * 50});
    rows.records.append({QUuid::createUuid(), 300 * 50});
    list->reload();
    EXPECT_EQ(list->rowWidget(rows.records[2001].id), shown);
    EXPECT_EQ(geometryOf(rows.records[2001].id), before);

    // A changed record is measured again; a removed one gives its widget back.
    const QUuid gone = rows.records[2001].id;
    rows.records[2002].area = 300 * 200;
    rows.records.remove(2001);
    list->reload();
    EXPECT_EQ(list->rowWidget(gone), nullptr);
    EXPECT_EQ(geometryOf(rows.records[2001].id).height(), 200);
    EXPECT_EQ(list->createdRowCount(), list->liveRowCount() + list->pooledRowCount());
}

TEST_F(RecordList, HandScrollingIsInteractingAndProgramScrollsNeverCount) {
    QSignalSpy phases(list.get(), &RecordListView::scrollPhaseChanged);
    list->setAnimationMilliseconds(60);
    list->scrollToEnd(true);
    ASSERT_TRUE(eventually([&] { return !list->animating(); }));
    EXPECT_EQ(bar()->value(), bar()->maximum());
    list->scrollToId(rows.records[100].id);
    EXPECT_EQ(phases.count(), 0);

    const QPointF inside(150, 200);
    const auto wheel = [&](Qt::ScrollPhase phase, int delta) {
        QWheelEvent event(inside, list->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, phase, false);
        QApplication::sendEvent(list->viewport(), &event);
    };

    // A mouse wheel: interacting, then idle 200 ms after the last notch.
    const int value = bar()->value();
    wheel(Qt::NoScrollPhase, -120);
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::interacting);
    EXPECT_GT(bar()->value(), value);
    ASSERT_TRUE(eventually([&] { return list->scrollPhase() == RecordListView::ScrollPhase::idle; }));

    // A touchpad gesture ends at its ScrollEnd phase.
    wheel(Qt::ScrollBegin, 0);
    wheel(Qt::ScrollUpdate, -40);
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::interacting);
    wheel(Qt::ScrollEnd, 0);
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::idle);

    // A scrolling key.
    list->setFocus();
    QTest::keyClick(list.get(), Qt::Key_PageDown);
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::interacting);
    ASSERT_TRUE(eventually([&] { return list->scrollPhase() == RecordListView::ScrollPhase::idle; }));

    // Dragging the scroll bar lasts until its release, however long.
    emit bar()->sliderPressed();
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::interacting);
    QTest::qWait(2 * RecordListView::idleAfterMilliseconds);
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::interacting);
    emit bar()->sliderReleased();
    EXPECT_EQ(list->scrollPhase(), RecordListView::ScrollPhase::idle);

    // A hand scroll stops a running animation.
    list->setAnimationMilliseconds(5000);
    bar()->setValue(0);
    list->scrollToEnd(true);
    ASSERT_TRUE(list->animating());
    wheel(Qt::NoScrollPhase, 120);
    EXPECT_FALSE(list->animating());
}

}  // namespace
