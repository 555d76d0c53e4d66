// One recognised record completing in a library of 50 and of 5,000 lectures of 20 records each, measured
// in the same run: the time from the inference runtime's reply to every visible view updated (the live
// page with the subtitle window, and the library page), and apart from it the model's share (the same
// completion with no view open). The recognition worker runs as in the application; the reply is held
// by a stand-in of the inference port and given by hand, and the library write that follows is held
// until the views are done, so the figures hold only the completion itself. Target: each 5,000 case at
// most 2 times the 50 case. Runs on the offscreen platform.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "App/Library/LectureDetailPane.h"
#include "App/Library/LibraryView.h"
#include "App/Live/LiveTranscriptPanel.h"
#include "App/Live/LiveView.h"
#include "App/Live/TranscriptRow.h"
#include "App/RootView.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "App/Subtitles/SubtitleView.h"
#include "Model/AppModel.h"
#include "ViewKit/RecordListView.h"
#include "ViewKit/ReduceMotion.h"
#include "ZuvuruvUdar/AudioFileNames.h"

namespace {

constexpr int kRecordsPerLecture = 20;
constexpr int kRuns = 9;

double milliseconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the event loop until `done`, within a bound; false when the bound passed.
bool runUntil(const std::function<bool()>& done, int boundMilliseconds = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMilliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The passes the views take to follow the model (each redraws once per pass).
void settle() {
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The inference runtime's stand-in: a recognition waits until the bench replies, then resumes the worker
// at once, inside reply().
class HeldRecognition final : public InferenceRequestsPort {
  public:
    struct Held {
        std::coroutine_handle<> waiting;
        RecognitionResult result;
    };
    explicit HeldRecognition(std::shared_ptr<Held> held) : held_(std::move(held)) {}

    QCoro::Task<Outcome<std::monostate>> health(std::chrono::milliseconds, std::shared_ptr<CancelToken>) override {
        co_return std::monostate{};
    }
    QCoro::Task<Outcome<std::monostate>> warmup(std::optional<std::pair<LectureLanguage, LectureLanguage>>,
                                                std::shared_ptr<CancelToken>) override {
        co_return std::monostate{};
    }
    QCoro::Task<Outcome<RecognitionResult>> recognize(QByteArray, LectureLanguage, LectureLanguage,
                                                      std::shared_ptr<CancelToken>) override {
        // A plain pointer in the awaiter: GCC 12 destroys a temporary of a co_await expression twice.
        Held* held = held_.get();
        co_await Suspend{held};
        co_return held->result;
    }

  private:
    struct Suspend {
        Held* held;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { held->waiting = handle; }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<Held> held_;
};

// Holds the library writes on the storage thread while closed.
struct WriteGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;

    void pass() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void set(bool value) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = value;
        }
        changed.notify_all();
    }
};

Library makeLibrary(int lectures) {
    Library library;
    for (int l = 0; l < lectures; ++l) {
        Lecture lecture = Lecture::create(QStringLiteral("Lecture %1 on markets").arg(l));
        lecture.createdAt = Instant{double(lectures - l) * 3600};  // the first is the newest
        for (int r = 0; r < kRecordsPerLecture; ++r) {
            Transcript record = Transcript::create(QStringLiteral("Sentence %1 about supply and demand").arg(r),
                                                   QStringLiteral("第%1句：供给与需求").arg(r), r * 5.0, 5);
            lecture.records.append(record);
        }
        library.lectures.append(lecture);
    }
    library.selectedID = library.lectures.front().id;
    return library;
}

enum class Views { none, livePage, libraryPage };

struct Bench {
    QTemporaryDir directory;
    QString data;
    std::shared_ptr<HeldRecognition::Held> held = std::make_shared<HeldRecognition::Held>();
    std::shared_ptr<WriteGate> gate = std::make_shared<WriteGate>();
    std::shared_ptr<AppModel*> slot = std::make_shared<AppModel*>(nullptr);
    std::unique_ptr<AppModel> model;
    std::unique_ptr<RootView> view;
    QUuid lectureID;

    Bench(int lectures, Views views) {
        data = directory.path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/Segments"));
        const Library library = makeLibrary(lectures);
        lectureID = library.lectures.front().id;
        QFile file(data + QStringLiteral("/library.json"));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(library.toJson().dump()));
        file.close();

        AppModelEnvironment environment;
        environment.arguments = {QStringLiteral("RecordCompletionBench")};
        environment.directoryOverride = data;
        environment.monitoringEnabled = false;
        environment.places = {directory.path() + QStringLiteral("/tmp"), directory.path() + QStringLiteral("/share")};
        environment.clock = makeSystemModelClock();
        environment.preferredLanguages = [] { return QStringList{QStringLiteral("en")}; };
        auto held = this->held;
        environment.inference = [held](const QString&) { return std::make_shared<HeldRecognition>(held); };
        auto gate = this->gate;
        environment.storageSeams.beforeLibraryWrite = [gate] { gate->pass(); };
        auto slot = this->slot;
        environment.subtitlePanelFactory = [slot](const SubtitlePanelPort::Spec& spec) {
            return std::make_unique<SubtitlePanel>(*slot, spec);
        };
        model = std::make_unique<AppModel>(std::move(environment));
        *slot = model.get();
        model->setEngineReady(true);
        if (views != Views::none) {
            view = std::make_unique<RootView>(model.get(), nullptr);
            view->resize(1300, 860);
            view->show();
            if (views == Views::livePage) {
                model->toggleSubtitles();
            } else {
                model->navigate(AppPage::library);
            }
        }
        settle();
        runUntil([&] { return !model->hasUnsavedChanges(); });
    }

    // A pending record of the selected lecture, its segment on disk, waiting for the held reply.
    QUuid waitingRecord(int run) {
        const QUuid id = QUuid::createUuid();
        QFile segment(data + QStringLiteral("/Segments/") + AudioFileNames::segmentName(id));
        segment.open(QIODevice::WriteOnly);
        segment.write(QByteArray(3200, '\1'));
        segment.close();
        // Owner-only, as the segment store writes them (it reads no other).
        segment.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        model->enqueue(id, 100.0 + run, 1.0, lectureID, std::nullopt, 0);
        model->processQueue();
        if (!runUntil([&] { return bool(held->waiting); })) {
            std::fprintf(stderr, "the recognition worker sent no request\n");
            std::exit(1);
        }
        // The record's own save is written before the reply, as it is in a lecture that runs for a while.
        runUntil([&] { return !model->hasUnsavedChanges(); });
        settle();
        // The new record's row is in view (the live page follows the newest line by itself).
        if (view) {
            transcript()->scrollToEnd();
            settle();
        }
        return id;
    }

    // The transcript list the open page shows.
    RecordListView* transcript() const {
        if (LibraryView* library = view->libraryPage()) return library->detail()->findChild<RecordListView*>();
        return view->liveView()->transcriptPanel()->list();
    }

    // What of the open views does not show the recognised text; empty when every one does.
    QString viewsMissing(const QUuid& id, const QString& text) const {
        if (!view) return {};
        QString missing;
        auto* row = qobject_cast<TranscriptRow*>(transcript()->rowWidget(id));
        if (!row || row->record().source != text) missing += QStringLiteral(" transcript row");
        if (!view->libraryPage()) {
            auto* panel = dynamic_cast<SubtitlePanel*>(model->subtitlePanel());
            auto* subtitles = panel ? qobject_cast<SubtitleView*>(panel->surface()->content()) : nullptr;
            if (!subtitles || subtitles->lines().empty() || subtitles->lines().back().source != text)
                missing += QStringLiteral(" subtitle line");
        }
        return missing;
    }

    // The reply to the view updated, in milliseconds; the record's write after it is left out.
    double completeOnce(int run) {
        const QUuid id = waitingRecord(run);
        const QString text = QStringLiteral("recognised words of run %1").arg(run);
        held->result = RecognitionResult{text, QStringLiteral("识别的文字 %1").arg(run)};
        gate->set(false);
        const auto start = std::chrono::steady_clock::now();
        std::exchange(held->waiting, {}).resume();
        if (view) settle();
        const double elapsed = milliseconds(std::chrono::steady_clock::now() - start);
        const QString missing = viewsMissing(id, text);
        if (!missing.isEmpty()) std::fprintf(stderr, "  (not shown in:%s)\n", qPrintable(missing));
        gate->set(true);
        runUntil([&] { return !model->recognitionRunning() && !model->hasUnsavedChanges(); });
        return elapsed;
    }

    // The baseline of the same run: one change of the whole library that edits one record (a copy, the
    // comparison and the broadcast of every lecture), the way each of the three library changes of a
    // completion went before records were edited in place.
    double wholeLibraryChange(int run) {
        Library next = model->library();
        next.lectures[0].records[0].translation = QStringLiteral("changed in run %1").arg(run);
        const auto start = std::chrono::steady_clock::now();
        model->libraryState().setLibrary(next);
        if (view) settle();
        return milliseconds(std::chrono::steady_clock::now() - start);
    }
};

double measure(int lectures, Views views) {
    Bench bench(lectures, views);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) times.push_back(bench.completeOnce(run));
    return median(times);
}

double measureWholeLibraryChange(int lectures) {
    Bench bench(lectures, Views::livePage);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) times.push_back(bench.wholeLibraryChange(run));
    return median(times);
}

void printRatio(const char* what, double small, double large) {
    std::printf("  %-38s %9.3f ms  %9.3f ms   ratio %.2f\n", what, small, large, large / small);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ReduceMotion::shared().setReduce(true);
    std::printf("one recognised record, %d records per lecture    50 lectures  5,000 lectures\n", kRecordsPerLecture);
    const double modelSmall = measure(50, Views::none);
    const double modelLarge = measure(5000, Views::none);
    const double liveSmall = measure(50, Views::livePage);
    const double liveLarge = measure(5000, Views::livePage);
    const double librarySmall = measure(50, Views::libraryPage);
    const double libraryLarge = measure(5000, Views::libraryPage);
    const double wholeSmall = measureWholeLibraryChange(50);
    const double wholeLarge = measureWholeLibraryChange(5000);
    printRatio("the model alone", modelSmall, modelLarge);
    printRatio("live page and subtitle window", liveSmall, liveLarge);
    printRatio("library page", librarySmall, libraryLarge);
    std::printf("baseline: one whole-library change on the live page (a completion made three)\n");
    printRatio("whole-library change", wholeSmall, wholeLarge);
    return 0;
}
