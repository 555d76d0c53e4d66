// ctest-label: ui
// The placeholder transcript of the main view: every line of an item keeps its own direction.
#include "App/RootView.h"

#include <QListWidget>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

// Lays the item text out as an item view does: one paragraph (line feeds become line separators) in the
// view's direction.
struct LaidOut {
    LaidOut(QString text, Qt::LayoutDirection direction) : layout(text.replace(u'\n', QChar::LineSeparator)) {
        QTextOption option;
        option.setTextDirection(direction);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(2000);
        }
        layout.endLayout();
    }
    // The left edge of the character at `index` (its visual position on its line).
    qreal xOf(qsizetype index) const {
        const QTextLine line = layout.lineForTextPosition(int(index));
        return line.cursorToX(int(index));
    }
    QTextLayout layout;
};

TEST(RootViewTranscript, ALineOfAnotherDirectionKeepsItsOwn) {
    WidgetApplication application;
    ModelHarness h;
    Library library;
    Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
    lecture.records = {recordWith(QStringLiteral("مرحبا بكم"), Transcript::State::complete)};
    lecture.records.front().translation = QStringLiteral("欢迎你们。");
    library.lectures = {lecture};
    library.selectedID = lecture.id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    RootView view(&model, nullptr);
    const auto* list = view.findChild<QListWidget*>(QStringLiteral("transcript"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    const QString text = list->item(0)->text();

    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        const LaidOut laidOut(text, direction);
        // In logical order the stop follows the last ideograph; on screen, in a left-to-right line, it
        // must stand to its right.
        const qsizetype stop = text.indexOf(QStringLiteral("。"));
        ASSERT_GT(stop, 0);
        EXPECT_GT(laidOut.xOf(stop), laidOut.xOf(stop - 1)) << int(direction);
        // And the Arabic line reads right to left: its first letter right of its last.
        const qsizetype first = text.indexOf(QStringLiteral("مرحبا"));
        EXPECT_GT(laidOut.xOf(first), laidOut.xOf(first + 8)) << int(direction);
    }
}

}  // namespace
