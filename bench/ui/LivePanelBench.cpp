// The live transcript panel on lectures of 50 and of 5,000 records, measured in the same run: the time
// to show the lecture (select it and settle at its newest line), to add one record while following and
// to apply one caption revision. The panel keeps widgets only near the visible rows, so the 5,000/50
// ratios should stay at most 2. Motion is reduced, so scrolls land without their animation. On demand:
//   cmake --build <build> --target LivePanelBench && QT_QPA_PLATFORM=offscreen <build>/bench/LivePanelBench
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "App/Live/LiveTranscriptPanel.h"
#include "Model/AppModel.h"
#include "ModelFakes.h"
#include "ViewKit/ReduceMotion.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Lecture lectureWith(const QString& title, int records) {
    Lecture lecture = lectureNamed(title);
    for (int i = 0; i < records; ++i) {
        Transcript record =
            recordWith(QStringLiteral("Line %1 about the refraction of light in glass and water").arg(i));
        record.offset = i * 4.0;
        record.translation = QStringLiteral("第 %1 行：光在玻璃和水中的折射").arg(i);
        lecture.records.append(record);
    }
    return lecture;
}

// Runs the event loop until the list rests at its end (bounded).
void settleAtEnd(RecordListView* list) {
    QElapsedTimer bound;
    bound.start();
    QScrollBar* bar = list->verticalScrollBar();
    int quiet = 0;
    while (bound.elapsed() < 5000) {
        QCoreApplication::processEvents();
        const bool atEnd = bar->value() == bar->maximum() && !list->animating();
        quiet = atEnd ? quiet + 1 : 0;
        if (quiet >= 3) return;
    }
}

struct Figures {
    double show = 0;
    double add = 0;
    double revise = 0;
    int rows = 0;
};

Figures measure(int records) {
    ModelHarness harness;
    Library library;
    const Lecture lecture = lectureWith(QStringLiteral("Measured"), records);
    const Lecture other = lectureWith(QStringLiteral("Other"), 3);
    library.lectures = {lecture, other};
    library.selectedID = other.id;
    writeLibrary(harness, library);
    AppModel& model = harness.start();
    LiveTranscriptPanel panel(&model);
    panel.resize(720, 560);
    panel.show();
    RecordListView* list = panel.list();
    settleAtEnd(list);

    Figures figures;
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.select(lecture);
        settleAtEnd(list);
        times.push_back(timer.nsecsElapsed() / 1e6);
        model.select(other);
        settleAtEnd(list);
    }
    figures.show = median(times);
    model.select(lecture);
    settleAtEnd(list);

    times.clear();
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        model.updateSelected([i](Lecture& l) {
            Transcript record = recordWith(QStringLiteral("A new line %1 of the lecture").arg(i));
            record.offset = l.records.size() * 4.0;
            l.records.append(record);
        });
        settleAtEnd(list);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures.add = median(times);

    times.clear();
    const QUuid draft = QUuid::createUuid();
    model.captions().begin(draft);
    settleAtEnd(list);
    QString spoken;
    for (int i = 0; i < 30; ++i) {
        spoken += QStringLiteral(" word%1").arg(i);
        QElapsedTimer timer;
        timer.start();
        model.captions().source(spoken, draft);
        settleAtEnd(list);
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    figures.revise = median(times);
    figures.rows = list->liveRowCount();
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testApp();
    ReduceMotion::shared().setReduce(true);
    const Figures small = measure(50);
    const Figures large = measure(5000);
    std::printf("live panel, median ms        50 records   5000 records   ratio 5000/50\n");
    std::printf("show the lecture            %10.2f   %12.2f   %8.2f\n", small.show, large.show,
                large.show / small.show);
    std::printf("add one record (following)  %10.2f   %12.2f   %8.2f\n", small.add, large.add,
                large.add / small.add);
    std::printf("one caption revision        %10.2f   %12.2f   %8.2f\n", small.revise, large.revise,
                large.revise / small.revise);
    std::printf("live row widgets            %10d   %12d\n", small.rows, large.rows);
    return 0;
}
