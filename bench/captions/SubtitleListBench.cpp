// The table rendering of the subtitle list at 500 and 5000 lines while its newest line grows word by word
// (what live captions do), beside a full re-measure of every row measured in the same run on the same
// list (what a style change costs). Prints the time per update, the rows measured per update and the
// ratio. Targets: one row measured per update, and at 5000 lines an update at least 50 times cheaper than
// the full re-measure. Runs on the offscreen platform.
#include <QApplication>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "App/Subtitles/LegacySubtitleCoordinator.h"
#include "App/Subtitles/LegacySubtitleTable.h"

namespace {

constexpr int kUpdates = 40;
constexpr int kFullRounds = 3;

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

LegacySubtitleTranscript transcript(int lines) {
    LegacySubtitleTranscript configuration;
    configuration.lectureID = QUuid::createUuid();
    configuration.sourceColor = Qt::white;
    configuration.translationColor = QColor::fromRgbF(0.64f, 0.93f, 0.85f);
    configuration.emptyMessage = QStringLiteral("Nothing yet");
    for (int i = 0; i < lines; ++i) {
        configuration.lines.push_back(
            SubtitleLine{QUuid::createUuid(),
                         QStringLiteral("Sentence %1 of the lecture, spoken slowly and clearly for everyone.").arg(i),
                         QStringLiteral("第%1句，讲得很慢，每个人都能听清楚。").arg(i)});
    }
    return configuration;
}

void run(int lines) {
    LegacySubtitleCoordinator coordinator;
    coordinator.table()->resize(956, 300);
    coordinator.table()->show();
    LegacySubtitleTranscript configuration = transcript(lines);
    coordinator.update(configuration);
    QCoreApplication::processEvents();

    // The newest line grows by one word per update.
    const qint64 measuredBefore = coordinator.measurements();
    const double growing = milliseconds([&] {
        for (int i = 0; i < kUpdates; ++i) {
            configuration.lines.back().source += QStringLiteral(" word");
            coordinator.update(configuration);
        }
    });
    const double perUpdate = growing / kUpdates;
    const double rowsPerUpdate = double(coordinator.measurements() - measuredBefore) / kUpdates;

    // Baseline: a change of style, which measures every row again.
    std::vector<double> full;
    for (int i = 0; i < kFullRounds; ++i) {
        configuration.appearance += 1;
        full.push_back(milliseconds([&] { coordinator.update(configuration); }));
    }
    std::sort(full.begin(), full.end());
    const double fullMeasure = full[full.size() / 2];
    std::printf("%5d lines: update %.3f ms (%.1f rows measured), full re-measure %.1f ms (%d rows): "
                "%.1f times cheaper\n",
                lines, perUpdate, rowsPerUpdate, fullMeasure, lines, fullMeasure / perUpdate);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    for (const int lines : {500, 5000}) run(lines);
    return 0;
}
