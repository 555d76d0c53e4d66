// ctest-label: app-model ui
// Preparing the selected lecture's recordings for playback: unmerged archive pieces become a playable file
// while capture counts as busy; refusals leave the pieces alone; a held archive keeps them for the next try.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "Capture/ArchiveLock.h"
#include "ModelFakes.h"
#include "ThreadGate.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr int kPieceBytes = 32000;  // one second of 16 kHz mono PCM16

// A selected lecture with a playable recording "old.wav" and a recording "rec.wav" that exists only as
// archive pieces. The pieces are written after the start-up recovery, which would merge them itself.
struct Preparation {
    ModelHarness h;
    AppModel* model = nullptr;
    Lecture lecture;
    int markChanges = 0;

    explicit Preparation(const std::function<void(Lecture&)>& adjust = {}, const QList<Lecture>& others = {}) {
        lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.recordingFiles = {QStringLiteral("old.wav"), QStringLiteral("rec.wav")};
        lecture.records = {recordWith(QStringLiteral("one"))};
        if (adjust) adjust(lecture);
        Library library;
        library.lectures = {lecture};
        library.lectures.append(others);
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        h.write(QStringLiteral("Recordings/old.wav"), "RIFF");
        model = &h.start();
        await(h, model->backgroundStorage().run([] { return 0; }));
        h.write(QStringLiteral("Recordings/.parts/rec.wav/000000.pcm"), QByteArray(kPieceBytes, '\1'));
        QObject::connect(model, &AppModel::preparingRecordingChanged, [this] { ++markChanges; });
    }

    bool piecesKept() const { return h.exists(QStringLiteral("Recordings/.parts/rec.wav/000000.pcm")); }
    qint64 mergedSize() const { return QFileInfo(h.file(QStringLiteral("Recordings/rec.wav"))).size(); }
    void prepare() { await(h, model->prepareRecordingForPlayback()); }
};

TEST(AppModelRecordingPreparation, WithoutPiecesNothingIsMergedAndNothingIsMarked) {
    Preparation p([](Lecture& lecture) { lecture.recordingFiles = {QStringLiteral("old.wav")}; });
    QString error;
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("old.wav"), &error));
    p.prepare();
    EXPECT_EQ(p.markChanges, 0);
    EXPECT_TRUE(p.model->playbackLoaded());  // playback is left alone
    EXPECT_FALSE(p.h.exists(QStringLiteral("Recordings/rec.wav")));
    EXPECT_TRUE(p.piecesKept());  // pieces of a recording the lecture does not name are not its business
}

TEST(AppModelRecordingPreparation, PiecesAreMergedWhileCaptureCountsAsBusy) {
    Preparation p;
    QString error;
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("old.wav"), &error));
    ThreadGate gate;
    auto blocker = p.model->backgroundStorage().run([&gate] {
        gate.pass();
        return 0;
    });
    ASSERT_TRUE(gate.waitArrived());
    auto preparing = p.model->prepareRecordingForPlayback();

    // Marked and stopped before the merge, which waits behind the held job.
    EXPECT_TRUE(p.model->preparingRecording());
    EXPECT_TRUE(p.model->captureBusy());
    EXPECT_FALSE(p.model->playbackLoaded());
    EXPECT_TRUE(p.piecesKept());

    gate.release();
    p.h.waitFor([&] { return !p.model->preparingRecording(); });
    EXPECT_EQ(p.markChanges, 2);
    EXPECT_FALSE(p.model->captureBusy());
    EXPECT_FALSE(p.model->errorMessage().has_value());
    EXPECT_EQ(p.mergedSize(), 44 + kPieceBytes);
    EXPECT_FALSE(p.h.exists(QStringLiteral("Recordings/.parts/rec.wav")));
    ASSERT_TRUE(p.model->loadRecording(QStringLiteral("rec.wav"), &error));
    EXPECT_EQ(p.h.players.made.back().first, p.h.file(QStringLiteral("Recordings/rec.wav")));
}

TEST(AppModelRecordingPreparation, AHeldArchiveLockReportsTheErrorAndKeepsThePiecesForTheNextTry) {
    Preparation p;
    {
        ArchiveLock other(p.h.file(QStringLiteral("Recordings/.archive.lock")));  // another instance
        p.prepare();
        EXPECT_FALSE(p.model->preparingRecording());
        EXPECT_EQ(p.model->errorMessage(),
                  ModelDisplayPrivacy::userFacing(L10n::t(QStringLiteral("capture.recordingArchiveBusy"))));
        EXPECT_TRUE(p.piecesKept());
        EXPECT_FALSE(p.h.exists(QStringLiteral("Recordings/rec.wav")));
    }
    p.model->setErrorMessage(std::nullopt);
    p.prepare();
    EXPECT_FALSE(p.model->errorMessage().has_value());
    EXPECT_EQ(p.mergedSize(), 44 + kPieceBytes);
}

// Runs a preparation as its own task and tells when it has returned.
QCoro::Task<> prepareAndFlag(AppModel& model, bool& done) {
    auto inner = model.prepareRecordingForPlayback();
    co_await inner;
    done = true;
}

TEST(AppModelRecordingPreparation, APreparationStartedMeanwhileWaitsAndThenServesItsOwnLecture) {
    Lecture second = lectureNamed(QStringLiteral("Week 2"));
    second.recordingFiles = {QStringLiteral("two.wav")};
    Preparation p({}, {second});
    p.h.write(QStringLiteral("Recordings/.parts/two.wav/000000.pcm"), QByteArray(kPieceBytes, '\2'));
    ThreadGate gate;
    auto blocker = p.model->backgroundStorage().run([&gate] {
        gate.pass();
        return 0;
    });
    ASSERT_TRUE(gate.waitArrived());
    bool firstDone = false;
    bool secondDone = false;
    auto first = prepareAndFlag(*p.model, firstDone);
    p.model->select(second);
    auto later = prepareAndFlag(*p.model, secondDone);
    p.h.clock->runPosted();
    EXPECT_FALSE(secondDone);  // not refused as busy: it waits for the first
    gate.release();
    p.h.waitFor([&] { return firstDone && secondDone; });
    EXPECT_FALSE(p.model->preparingRecording());
    EXPECT_EQ(p.markChanges, 4);
    EXPECT_EQ(p.mergedSize(), 44 + kPieceBytes);
    EXPECT_EQ(QFileInfo(p.h.file(QStringLiteral("Recordings/two.wav"))).size(), 44 + kPieceBytes);
}

TEST(AppModelRecordingPreparation, EachRefusalLeavesThePiecesAndSetsNoMark) {
    struct Case {
        const char* name;
        std::function<void(Lecture&)> adjust;
        // Puts the model into the refusing state; returns what undoes it afterwards (or nothing).
        std::function<std::function<void()>(Preparation&)> enter;
    };
    const std::vector<Case> cases = {
        {"capture busy",
         {},
         [](Preparation& p) -> std::function<void()> {
             p.model->setImporting(true);
             return {};
         }},
        {"deletion running",
         {},
         [](Preparation& p) -> std::function<void()> {
             auto gate = std::make_shared<ThreadGate>();
             *p.h.beforeWrite = [gate] { gate->pass(); };
             auto deletion = std::make_shared<QCoro::Task<bool>>(p.model->deleteLectures({p.lecture.id}));
             EXPECT_TRUE(gate->waitArrived());
             EXPECT_TRUE(p.model->deleting());
             return [&p, gate, deletion] {
                 gate->release();
                 p.h.waitFor([&] { return !p.model->deleting(); });
             };
         }},
        {"storage error",
         {},
         [](Preparation& p) -> std::function<void()> {
             *p.h.beforeWrite = [] { throw std::runtime_error("disk full"); };
             p.model->updateSelected([](Lecture& lecture) { lecture.title = QStringLiteral("edited"); });
             p.h.clock->advance(0.45);
             p.h.waitFor([&] { return p.model->storageError().has_value(); });
             return {};
         }},
        {"no selected lecture",
         {},
         [](Preparation& p) -> std::function<void()> {
             p.model->setPage(AppPage::library);
             p.model->setSearch(QStringLiteral("matches nothing"));
             p.model->reconcileSelection();
             EXPECT_FALSE(p.model->selected().has_value());
             return {};
         }},
        {"demo lecture", [](Lecture& lecture) { lecture.isDemo = true; },
         [](Preparation&) -> std::function<void()> { return {}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preparation p(c.adjust);
        const std::function<void()> leave = c.enter(p);
        p.prepare();
        EXPECT_EQ(p.markChanges, 0);
        EXPECT_TRUE(p.piecesKept());
        EXPECT_FALSE(p.h.exists(QStringLiteral("Recordings/rec.wav")));
        if (leave) leave();
    }
}

}  // namespace
