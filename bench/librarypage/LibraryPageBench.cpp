// The library page at 50 and at 5,000 lectures of 100 records each: the time to show the page, to apply
// one search keystroke and to select all; and a detail transcript of 50 and of 5,000 records: the time to
// show it and to centre the playing record. Each large case is printed as a ratio to the small case
// measured in the same run (target: at most 2 for the view's own work). The model's filtering per
// keystroke is printed apart: it is the model's cost, not the page's. Runs on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "App/Library/LectureDetailPane.h"
#include "App/Library/LibraryView.h"
#include "Model/AppModel.h"
#include "ViewKit/RecordListView.h"
#include "ViewKit/ReduceMotion.h"

namespace {

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// The median of a few runs of `work`, each after `prepare`.
double median(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare();
        times.push_back(milliseconds(work));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A player that only keeps its position: the bench measures the page, not audio.
class SilentPlayer final : public AudioPlayback {
  public:
    double duration() const override { return 1e6; }
    double currentTime() const override { return time_; }
    void setCurrentTime(double seconds) override { time_ = seconds; }
    bool isPlaying() const override { return false; }
    float rate() const override { return 1; }
    void setRate(float) override {}
    bool play() override { return true; }
    void pause() override {}
    void stop() override {}

  private:
    double time_ = 0;
};

Library makeLibrary(int lectures, int records) {
    Library library;
    for (int l = 0; l < lectures; ++l) {
        Lecture lecture = Lecture::create(QStringLiteral("Lecture %1 on markets").arg(l));
        lecture.createdAt = Instant{double(l) * 3600};
        lecture.recordingFiles = {QStringLiteral("rec.wav")};
        for (int r = 0; r < records; ++r) {
            Transcript record = Transcript::create(QStringLiteral("Sentence %1 about supply and demand").arg(r),
                                                   QStringLiteral("第%1句：供给与需求").arg(r), r * 5.0, 5);
            record.recordingFile = QStringLiteral("rec.wav");
            record.recordingOffset = r * 5.0;
            lecture.records.append(record);
        }
        library.lectures.append(lecture);
    }
    library.selectedID = library.lectures.front().id;
    return library;
}

std::unique_ptr<AppModel> modelOver(const QTemporaryDir& directory, const Library& library) {
    QDir().mkpath(directory.path() + QStringLiteral("/data/Recordings"));
    QFile file(directory.path() + QStringLiteral("/data/library.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray::fromStdString(library.toJson().dump()));
    file.close();
    QFile recording(directory.path() + QStringLiteral("/data/Recordings/rec.wav"));
    recording.open(QIODevice::WriteOnly);
    recording.write("RIFF");
    AppModelEnvironment environment;
    environment.arguments = {QStringLiteral("LibraryPageBench")};
    environment.directoryOverride = directory.path() + QStringLiteral("/data");
    environment.monitoringEnabled = false;
    environment.places = {directory.path() + QStringLiteral("/tmp"), directory.path() + QStringLiteral("/share")};
    environment.clock = makeSystemModelClock();
    environment.playbackFactory = [](const QString&) {
        return AudioPlaybackResult{std::make_unique<SilentPlayer>(), QString()};
    };
    environment.preferredLanguages = [] { return QStringList{QStringLiteral("en")}; };
    auto model = std::make_unique<AppModel>(std::move(environment));
    model->navigate(AppPage::library);
    return model;
}

struct PageTimes {
    double show = 0, keystroke = 0, filtering = 0, selectAll = 0;  // keystroke: the page's part only
};

PageTimes pageTimes(int lectures) {
    QTemporaryDir directory;
    auto model = modelOver(directory, makeLibrary(lectures, 100));
    PageTimes times;
    std::unique_ptr<LibraryView> view;
    times.show = median(3, [&] { view.reset(); settle(); }, [&] {
        view = std::make_unique<LibraryView>(model.get());
        view->resize(1280, 860);
        view->show();
        settle();
    });
    // A keystroke in two parts, timed apart: the model's (the new search, the selection kept valid, which
    // the page asks for at once, and the filtered list) and the page's (its render on the next pass). The
    // page renders only on the next pass, so the first part holds none of its drawing; and the filtering
    // is timed where it happens, not read again from a list the model may already hold.
    std::vector<double> filtering, rendering;
    for (int run = 0; run < 5; ++run) {
        model->setSearch(QString());
        settle();
        const QString query(QChar(u'a' + (run % 3)));
        filtering.push_back(milliseconds([&] {
            model->setSearch(query);
            (void)model->visibleLectures();
        }));
        rendering.push_back(milliseconds(settle));
    }
    model->setSearch(QString());
    settle();
    std::sort(filtering.begin(), filtering.end());
    std::sort(rendering.begin(), rendering.end());
    times.filtering = filtering[filtering.size() / 2];
    times.keystroke = rendering[rendering.size() / 2];
    view->toggleSelecting();
    times.selectAll = median(5, [&] { view->toggleSelecting(); view->toggleSelecting(); settle(); }, [&] {
        view->selectAll();
        settle();
    });
    view.reset();
    settle();
    return times;
}

struct TranscriptTimes {
    double show = 0, centre = 0;
};

TranscriptTimes transcriptTimes(int records) {
    QTemporaryDir directory;
    Library library = makeLibrary(2, records);
    auto model = modelOver(directory, library);
    model->select(library.lectures[1]);
    LibraryView view(model.get());
    view.resize(1280, 860);
    view.show();
    settle();
    ReduceMotion::shared().setReduce(true);
    TranscriptTimes times;
    times.show = median(3, [&] { model->select(library.lectures[1]); settle(); }, [&] {
        model->select(library.lectures[0]);
        settle();
    });
    int index = 0;
    times.centre = median(5, [] {}, [&] {
        index = (index + records / 3 + 1) % records;
        model->seekRecording(library.lectures[0].records[index]);
        settle();
    });
    return times;
}

void printRatio(const char* what, double small, double large) {
    std::printf("  %-28s %9.2f ms  %9.2f ms   ratio %.2f\n", what, small, large, large / small);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::printf("library page, 100 records per lecture          50 lectures  5,000 lectures\n");
    const PageTimes small = pageTimes(50);
    const PageTimes large = pageTimes(5000);
    printRatio("show the page", small.show, large.show);
    printRatio("one search keystroke (view)", small.keystroke, large.keystroke);
    printRatio("select all", small.selectAll, large.selectAll);
    std::printf("  model filtering per keystroke: %.2f ms at 50, %.2f ms at 5,000 lectures\n", small.filtering,
                large.filtering);
    std::printf("detail transcript                               50 records   5,000 records\n");
    const TranscriptTimes shortList = transcriptTimes(50);
    const TranscriptTimes longList = transcriptTimes(5000);
    printRatio("show the transcript", shortList.show, longList.show);
    printRatio("centre the playing record", shortList.centre, longList.centre);
    return 0;
}
