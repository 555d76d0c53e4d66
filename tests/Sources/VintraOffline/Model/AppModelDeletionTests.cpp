// ctest-label: app-model
#include <gtest/gtest.h>

#include <stdexcept>

#include "ModelFakes.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// A model whose library holds lectures A, B, C, D (in that order), saved, with `selected` selected.
struct Lectures {
    ModelHarness h;
    AppModel* model = nullptr;
    std::vector<QUuid> ids;

    explicit Lectures(int selected = 0) {
        Library library;
        for (const char* title : {"A", "B", "C", "D"})
            library.lectures.append(lectureNamed(QString::fromLatin1(title)));
        for (const Lecture& lecture : library.lectures) ids.push_back(lecture.id);
        library.selectedID = ids[selected];
        writeLibrary(h, library);
        model = &h.start();
    }
    bool remove(const QSet<QUuid>& targets) { return await(h, model->deleteLectures(targets)); }
    QStringList titles() const {
        QStringList result;
        for (const Lecture& lecture : model->library().lectures) result.append(lecture.title);
        return result;
    }
};

TEST(AppModelDeletion, SelectionMovesToTheRightSuccessor) {
    struct Case {
        const char* name;
        int selected;
        std::vector<int> targets;
        std::optional<int> successor;
    };
    const std::vector<Case> cases = {
        {"middle: the next one", 1, {1}, 2},
        {"last: the one before", 3, {3}, 2},
        {"with its next neighbour: the one after that", 1, {1, 2}, 3},
        {"not selected: selection stays", 0, {2}, 0},
        {"everything: nothing selected", 2, {0, 1, 2, 3}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lectures l(c.selected);
        QSet<QUuid> targets;
        for (int index : c.targets) targets.insert(l.ids[index]);
        ASSERT_TRUE(l.remove(targets));
        const std::optional<QUuid> expected =
            c.successor ? std::optional<QUuid>(l.ids[*c.successor]) : std::nullopt;
        EXPECT_EQ(l.model->library().selectedID, expected);
        EXPECT_EQ(l.h.stored(), l.model->library());
        EXPECT_FALSE(l.model->deleting());
        EXPECT_FALSE(l.model->hasUnsavedChanges());
    }
}

TEST(AppModelDeletion, CountsOnlyTheLecturesActuallyRemoved) {
    Lectures l;
    ASSERT_TRUE(l.remove({l.ids[1], QUuid::createUuid(), QUuid::createUuid()}));
    EXPECT_EQ(l.titles(), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(l.model->notice(), L10n::t(QStringLiteral("ui.e56b922b94249000"), 1));
    EXPECT_EQ(l.h.jobs->cancelled, std::vector<QUuid>{l.ids[1]});
    EXPECT_EQ(l.h.jobs->interruptions, 1);
    EXPECT_TRUE(l.h.log->contains(QStringLiteral("liveTranslation.reset")));
    EXPECT_TRUE(l.h.log->contains(QStringLiteral("realtimePreview.reset")));
}

TEST(AppModelDeletion, AdmissionRefusesInOrderAndChangesNothing) {
    Lectures l;
    auto everyId = [](int count) {
        QSet<QUuid> ids;
        while (ids.size() < count) ids.insert(QUuid::createUuid());
        return ids;
    };
    EXPECT_FALSE(l.remove({}));
    EXPECT_FALSE(l.remove(everyId(5001)));
    EXPECT_FALSE(l.remove({QUuid::createUuid()}));  // names no lecture
    QSet<QUuid> limit = everyId(4999);
    limit.insert(l.ids[0]);
    EXPECT_TRUE(l.remove(limit));  // 5000 ids are accepted
    EXPECT_EQ(l.titles(), (QStringList{"B", "C", "D"}));

    l.model->setStarting(true);
    EXPECT_FALSE(l.remove({l.ids[1]}));
    l.model->setStarting(false);
    l.model->enqueue(QUuid::createUuid(), 0, 1, l.ids[1], std::nullopt, 0);
    EXPECT_EQ(l.model->pendingCount(), 1);
    EXPECT_FALSE(l.remove({l.ids[2]}));
    EXPECT_EQ(l.titles(), (QStringList{"B", "C", "D"}));
    EXPECT_EQ(l.h.jobs->interruptions, 2);  // only the two admitted calls stepped summaries aside
}

TEST(AppModelDeletion, AFailedWriteKeepsEverythingAndReportsIt) {
    Lectures l(1);
    const Library before = l.model->library();
    int writes = 0;
    // The flush of pending edits succeeds; the deletion's own write fails.
    *l.h.beforeWrite = [&writes] {
        if (++writes == 2) throw std::runtime_error("no space left");
    };
    EXPECT_FALSE(l.remove({l.ids[1]}));
    EXPECT_EQ(l.model->library(), before);
    ASSERT_TRUE(l.model->storageError().has_value());
    EXPECT_TRUE(l.model->storageError()->contains(QStringLiteral("no space left")));
    EXPECT_FALSE(l.model->deleting());
    EXPECT_EQ(l.h.stored(), before);
    EXPECT_FALSE(l.remove({l.ids[1]}));  // a standing storage error refuses
    EXPECT_EQ(writes, 2);
}

TEST(AppModelDeletion, EditsMadeDuringTheDeletionSurviveAndAreSaved) {
    Lectures l(0);
    l.model->updateSelected([](Lecture& lecture) { lecture.title = QStringLiteral("A edited"); });
    bool edited = false;
    *l.h.beforeWrite = [&] {
        // Runs on the storage thread during the flush: hand an edit to the GUI thread meanwhile.
        if (!edited) {
            edited = true;
            QMetaObject::invokeMethod(
                l.model, [&] { l.model->updateRecord(l.ids[3], QUuid(), [](Transcript&) {}); },
                Qt::QueuedConnection);
        }
    };
    ASSERT_TRUE(l.remove({l.ids[2]}));
    EXPECT_EQ(l.titles(), (QStringList{"A edited", "B", "D"}));
    // The edit during the deletion raised the revision without a write; the deletion saved afterwards.
    l.h.clock->advance(0.45);
    l.h.waitFor([&] { return !l.model->hasUnsavedChanges(); });
    EXPECT_EQ(l.h.stored(), l.model->library());
}

TEST(AppModelDeletion, RecordingFilesStayOnDisk) {
    Lectures l;
    l.h.write(QStringLiteral("Recordings/a.wav"), "RIFF");
    l.model->updateRecord(l.ids[0], QUuid(), [](Transcript&) {});
    ASSERT_TRUE(l.remove({l.ids[0]}));
    EXPECT_TRUE(l.h.exists(QStringLiteral("Recordings/a.wav")));
}

}  // namespace
