// ctest-label: ui
// The live page's transcript: each record is a compact row of its own, its source and its translation each
// in a text of its own, so that each keeps its own direction.
#include "App/Live/LiveTranscriptPanel.h"
#include "App/Live/LiveView.h"
#include "App/RootView.h"
#include "App/Live/TranscriptRow.h"
#include "App/Live/TranscriptText.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

TEST(RootViewTranscript, EachRecordIsACompactRowWithItsTextsApart) {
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
    view.resize(1100, 780);
    view.show();
    RecordListView* list = view.liveView()->transcriptPanel()->list();
    list->layoutNow();
    auto* row = qobject_cast<TranscriptRow*>(list->rowWidget(lecture.records.front().id));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->compact());
    QStringList texts;
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        if (!plainTextOf(label).isEmpty()) texts.append(plainTextOf(label));
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("مرحبا بكم"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("欢迎你们。"))) << texts.join(u'|').toStdString();
}

}  // namespace
