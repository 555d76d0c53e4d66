// ctest-label: app-model
// The library part's two change signals and what an edit of one record costs: which change tells the
// whole library and which tells one record, that an edit copies no other lecture, and that a run of edits
// is written once, after the debounce.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <atomic>

#include "ModelFakes.h"

namespace {

struct TwoLectures {
    ModelHarness h;
    Lecture shown = lectureNamed(QStringLiteral("Shown"), 2);
    Lecture other = lectureNamed(QStringLiteral("Other"), 1);
    AppModel* model = nullptr;
    std::atomic<int> writes{0};

    TwoLectures() {
        Transcript waiting = recordWith(QString(), Transcript::State::pending);
        shown.records = {waiting, recordWith(QStringLiteral("second"))};
        other.records = {recordWith(QStringLiteral("elsewhere"))};
        Library library;
        library.lectures = {shown, other};
        library.selectedID = shown.id;
        writeLibrary(h, library);
        *h.beforeWrite = [this] { ++writes; };
        model = &h.start();
        h.clock->advance(0.45);
        h.waitFor([&] { return !model->hasUnsavedChanges(); });
        writes = 0;
    }
    const Transcript& stored(int lecture, int record) const {
        return model->library().lectures[lecture].records[record];
    }
};

void recognise(Transcript& record) {
    record.state = Transcript::State::complete;
    record.source = QStringLiteral("recognised words");
    record.translation = QStringLiteral("erkannte Wörter");
}

}  // namespace

TEST(LibraryState, AnEditInPlaceTellsItsRecordAndAChangeOfShapeTellsTheLibrary) {
    using Told = std::vector<std::pair<QUuid, QUuid>>;
    struct Case {
        const char* what;
        std::function<void(TwoLectures&)> change;
        int libraryChanges;
        std::function<Told(const TwoLectures&)> records;
        int saves;
    };
    const Case cases[] = {
        {"a record is recognised",
         [](TwoLectures& t) { t.model->updateRecord(t.shown.id, t.shown.records[0].id, recognise); }, 0,
         [](const TwoLectures& t) { return Told{{t.shown.id, t.shown.records[0].id}}; }, 1},
        {"a record of a lecture not selected changes",
         [](TwoLectures& t) {
             t.model->updateRecord(t.other.id, t.other.records[0].id, [](Transcript& r) { r.important = true; });
         },
         0, [](const TwoLectures& t) { return Told{{t.other.id, t.other.records[0].id}}; }, 1},
        {"a record is marked important",
         [](TwoLectures& t) { t.model->toggleImportant(t.shown.records[1]); }, 0,
         [](const TwoLectures& t) { return Told{{t.shown.id, t.shown.records[1].id}}; }, 1},
        {"an edit that changes nothing still saves",
         [](TwoLectures& t) { t.model->updateRecord(t.shown.id, t.shown.records[1].id, [](Transcript&) {}); }, 0,
         [](const TwoLectures&) { return Told{}; }, 1},
        {"a record the lecture does not hold still saves",
         [](TwoLectures& t) { t.model->updateRecord(t.shown.id, QUuid::createUuid(), recognise); }, 0,
         [](const TwoLectures&) { return Told{}; }, 1},
        {"a lecture the library does not hold changes nothing",
         [](TwoLectures& t) { t.model->updateRecord(QUuid::createUuid(), t.shown.records[0].id, recognise); }, 0,
         [](const TwoLectures&) { return Told{}; }, 0},
        {"a record is appended",
         [](TwoLectures& t) { t.model->enqueue(QUuid::createUuid(), 0, 1, t.shown.id, std::nullopt, 0); }, 1,
         [](const TwoLectures&) { return Told{}; }, 1},
        {"a record is removed",
         [](TwoLectures& t) { t.model->updateSelected([](Lecture& l) { l.records.removeAt(1); }); }, 1,
         [](const TwoLectures&) { return Told{}; }, 1},
        {"another lecture is selected", [](TwoLectures& t) { t.model->select(t.other); }, 1,
         [](const TwoLectures&) { return Told{}; }, 1},
    };
    for (const Case& c : cases) {
        TwoLectures t;
        QSignalSpy library(t.model, &AppModel::libraryChanged);
        QSignalSpy record(t.model, &AppModel::recordChanged);
        const qint64 revision = t.model->saveRevision();
        c.change(t);
        EXPECT_EQ(library.count(), c.libraryChanges) << c.what;
        Told told;
        for (const QList<QVariant>& arguments : record) {
            told.emplace_back(arguments[0].toUuid(), arguments[1].toUuid());
        }
        EXPECT_EQ(told, c.records(t)) << c.what;
        EXPECT_EQ(t.model->saveRevision(), revision + c.saves) << c.what;
    }
}

// The record is changed where it is: the library's list of lectures and the other lectures' records are
// the same storage after the edits, and the edits of one completion reach the disk in one write.
TEST(LibraryState, ACompletionCopiesNoOtherLectureAndIsWrittenOnceAfterTheDebounce) {
    TwoLectures t;
    const Lecture* lectures = t.model->library().lectures.constData();
    const Transcript* otherRecords = t.model->library().lectures[1].records.constData();
    const QUuid id = t.shown.records[0].id;
    t.model->updateRecord(t.shown.id, id, recognise);
    t.h.clock->advance(0.2);
    t.model->updateRecord(t.shown.id, id, [](Transcript& r) { r.audioFile.reset(); });
    EXPECT_EQ(t.model->library().lectures.constData(), lectures);
    EXPECT_EQ(t.model->library().lectures[1].records.constData(), otherRecords);
    EXPECT_EQ(t.model->completedCount(), 3);
    EXPECT_EQ(t.model->pendingCount(), 0);

    t.h.clock->advance(0.44);
    EXPECT_EQ(t.writes, 0);
    t.h.clock->advance(0.01);
    t.h.waitFor([&] { return !t.model->hasUnsavedChanges(); });
    EXPECT_EQ(t.writes, 1);
    const Library written = t.h.stored();
    EXPECT_EQ(written.lectures[0].records[0], t.stored(0, 0));
    EXPECT_EQ(written.lectures[0].records[0].source, QStringLiteral("recognised words"));
}
