// ctest-label: app-model
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "ModelFakes.h"
#include "ThreadGate.h"

namespace {

QString firstTitle(const Library& library) {
    return library.lectures.isEmpty() ? QString() : library.lectures.front().title;
}

void renameSelected(AppModel& model, const QString& title) {
    model.updateSelected([&](Lecture& lecture) { lecture.title = title; });
}

struct SavedModel {
    ModelHarness h;
    AppModel* model = nullptr;
    std::atomic<int> writes{0};

    SavedModel() {
        *h.beforeWrite = [this] { ++writes; };
        model = &h.start();
        h.clock->advance(0.45);
        h.waitFor([&] { return !model->hasUnsavedChanges(); });
        writes = 0;
    }
};

TEST(AppModelPersistence, TwoSavesCloseTogetherWriteOnceTheSecondSnapshot) {
    SavedModel s;
    renameSelected(*s.model, QStringLiteral("first"));
    s.h.clock->advance(0.2);
    renameSelected(*s.model, QStringLiteral("second"));
    s.h.clock->advance(0.44);
    EXPECT_EQ(s.writes, 0);
    EXPECT_TRUE(s.model->hasUnsavedChanges());
    s.h.clock->advance(0.01);
    s.h.waitFor([&] { return !s.model->hasUnsavedChanges(); });
    EXPECT_EQ(s.writes, 1);
    EXPECT_EQ(firstTitle(s.h.stored()), QStringLiteral("second"));
    EXPECT_TRUE(s.model->lastSavedAt().has_value());
}

TEST(AppModelPersistence, AWriteOvertakenByANewerChangeStaysDirty) {
    SavedModel s;
    ThreadGate gate;
    *s.h.beforeWrite = [&] { gate.pass(); };
    const auto savedAt = s.model->lastSavedAt();
    renameSelected(*s.model, QStringLiteral("older"));
    s.h.clock->advance(0.45);
    ASSERT_TRUE(gate.waitArrived(1));  // the older snapshot is being written
    renameSelected(*s.model, QStringLiteral("newer"));
    gate.release();
    // The storage jobs run in order: once this one is back, the older write's result has been handled.
    await(s.h, s.model->backgroundStorage().run([] { return 0; }));
    // The older write finished, but its revision is stale, so nothing is marked clean.
    EXPECT_EQ(firstTitle(s.h.stored()), QStringLiteral("older"));
    EXPECT_TRUE(s.model->hasUnsavedChanges());
    EXPECT_EQ(s.model->lastSavedAt(), savedAt);
    s.h.clock->advance(0.45);
    s.h.waitFor([&] { return !s.model->hasUnsavedChanges(); });
    EXPECT_EQ(firstTitle(s.h.stored()), QStringLiteral("newer"));
}

TEST(AppModelPersistence, AFailedWriteLocksStorageUntilTheRetry) {
    SavedModel s;
    std::atomic<int> attempts{0};
    *s.h.beforeWrite = [&attempts] {
        ++attempts;
        throw std::runtime_error("disk full");
    };
    renameSelected(*s.model, QStringLiteral("edited"));
    s.h.clock->advance(0.45);
    s.h.waitFor([&] { return s.model->storageError().has_value(); });
    EXPECT_TRUE(s.model->storageError()->contains(QStringLiteral("disk full")));

    // Locked out: no flag, no revision, no task; no new lecture; edits stay in memory.
    const qint64 revision = s.model->saveRevision();
    renameSelected(*s.model, QStringLiteral("edited again"));
    EXPECT_EQ(s.model->saveRevision(), revision);
    const qsizetype lectures = s.model->library().lectures.size();
    s.model->newLecture();
    EXPECT_EQ(s.model->library().lectures.size(), lectures);
    await(s.h, s.model->flushPersistence());
    s.h.clock->advance(1);
    EXPECT_EQ(attempts, 1);

    *s.h.beforeWrite = {};
    await(s.h, s.model->retryStorage());
    EXPECT_FALSE(s.model->storageError().has_value());
    EXPECT_FALSE(s.model->hasUnsavedChanges());
    EXPECT_EQ(firstTitle(s.h.stored()), QStringLiteral("edited again"));
}

TEST(AppModelPersistence, RetryKeepsEditsMadeWhileItRan) {
    SavedModel s;
    *s.h.beforeWrite = [] { throw std::runtime_error("disk full"); };
    renameSelected(*s.model, QStringLiteral("edited"));
    s.h.clock->advance(0.45);
    s.h.waitFor([&] { return s.model->storageError().has_value(); });

    ThreadGate gate;
    *s.h.beforeWrite = [&] { gate.pass(); };
    bool retried = false;
    auto retry = [](AppModel& model, bool& done) -> QCoro::Task<> {
        co_await model.retryStorage();
        done = true;
    }(*s.model, retried);
    ASSERT_TRUE(gate.waitArrived(1));
    // Still locked while the retry writes: this edit reaches memory only...
    renameSelected(*s.model, QStringLiteral("during retry"));
    gate.release();
    s.h.waitFor([&] { return retried; });
    EXPECT_FALSE(s.model->storageError().has_value());
    // ...and the retry saves it once it sees the library moved past what it wrote.
    EXPECT_TRUE(s.model->hasUnsavedChanges());
    s.h.clock->advance(0.45);
    s.h.waitFor([&] { return !s.model->hasUnsavedChanges(); });
    EXPECT_EQ(firstTitle(s.h.stored()), QStringLiteral("during retry"));
}

TEST(AppModelPersistence, RetryAfterAnUnreadableStartReadsThenRecoversTheFile) {
    ModelHarness h;
    h.write(QStringLiteral("library.json"), "garbage");
    AppModel& model = h.start();
    ASSERT_TRUE(model.storageError().has_value());
    Library good;
    good.lectures = {lectureNamed(QStringLiteral("Recovered"))};
    writeLibrary(h, good);
    await(h, model.retryStorage());
    EXPECT_FALSE(model.storageError().has_value());
    EXPECT_TRUE(model.loadedLibrary());
    EXPECT_EQ(firstTitle(model.library()), QStringLiteral("Recovered"));
    EXPECT_EQ(model.library().selectedID, good.lectures.front().id);
    EXPECT_EQ(h.stored(), model.library());
}

TEST(AppModelPersistence, ShutdownWithAStandingErrorKeepsEditsBesideTheLibrary) {
    SavedModel s;
    const QByteArray onDisk = s.h.read(QStringLiteral("library.json"));
    *s.h.beforeWrite = [] { throw std::runtime_error("disk full"); };
    renameSelected(*s.model, QStringLiteral("unsaved edit"));
    s.h.clock->advance(0.45);
    s.h.waitFor([&] { return s.model->storageError().has_value(); });
    bool copyAttempt = false;
    // The regular save fails again; the copy is written after it.
    *s.h.beforeWrite = [&copyAttempt] {
        if (!copyAttempt) {
            copyAttempt = true;
            throw std::runtime_error("disk full");
        }
    };
    await(s.h, s.model->shutdown());
    EXPECT_EQ(s.h.read(QStringLiteral("library.json")), onDisk);
    const QStringList copies =
        QDir(s.h.directory).entryList({QStringLiteral("library.unsaved-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.front().size(), QStringLiteral("library.unsaved-.json").size() + 36);
    EXPECT_EQ(modeOf(s.h.file(copies.front())), 0600u);
    const Library kept = Library::fromJson(nlohmann::json::parse(s.h.read(copies.front()).toStdString()));
    EXPECT_EQ(firstTitle(kept), QStringLiteral("unsaved edit"));
}

TEST(AppModelPersistence, ShutdownAfterAnUnreadableStartWritesNothing) {
    ModelHarness h;
    h.write(QStringLiteral("library.json"), "garbage");
    AppModel& model = h.start();
    await(h, model.shutdown());
    EXPECT_EQ(h.read(QStringLiteral("library.json")), QByteArray("garbage"));
    EXPECT_TRUE(QDir(h.directory).entryList({QStringLiteral("library.unsaved-*")}).isEmpty());
}

}  // namespace
