// ctest-label: app-model
#include <gtest/gtest.h>

#include "ModelFakes.h"

namespace {

TEST(AppModelShutdown, StopsEverythingInOrderAndWritesTheLibraryBeforeTheServices) {
    ModelHarness h;
    *h.beforeWrite = [log = h.log] { log->append(QStringLiteral("library.write")); };
    AppModel& model = h.start({QStringLiteral("VintraOffline"), QStringLiteral("--demo")});
    h.backend->running = true;
    model.toggleDemoCaptions();
    model.seekRecording(model.library().lectures.front().records.front());  // no file: nothing loads
    await(h, model.shutdown());
    EXPECT_TRUE(model.shuttingDown());
    EXPECT_FALSE(model.demonstrating());
    // Capture is idle here, so it has nothing to stop.
    // The service operation is cancelled right after the summaries, before any engine stops.
    EXPECT_EQ(*h.log, (QStringList{"summaries.cancelAll", "commerce.cancelForShutdown", "liveTranslation.reset",
                                   "realtimePreview.reset", "realtime.stop", "backend.stop", "library.write",
                                   "commerce.shutdown", "updates.shutdown"}));
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_EQ(h.stored(), model.library());
}

TEST(AppModelShutdown, WaitsForARunningDeletion) {
    ModelHarness h;
    Library library;
    library.lectures = {lectureNamed(QStringLiteral("A")), lectureNamed(QStringLiteral("B"))};
    writeLibrary(h, library);
    AppModel& model = h.start();
    std::optional<bool> deleted;
    auto deletion = [](AppModel& m, QUuid id, std::optional<bool>& out) -> QCoro::Task<> {
        QSet<QUuid> ids{id};
        out = co_await m.deleteLectures(ids);
    }(model, library.lectures.front().id, deleted);
    EXPECT_TRUE(model.deleting());
    bool finished = false;
    auto stopping = [](AppModel& m, bool& out) -> QCoro::Task<> {
        co_await m.shutdown();
        out = true;
    }(model, finished);
    h.waitFor([&] { return finished; });
    EXPECT_EQ(deleted, true);
    EXPECT_EQ(h.stored().lectures.size(), 1);
}

TEST(AppModelShutdown, HooksStandDownOnceShuttingDown) {
    ModelHarness h;
    AppModel& model = h.start();
    model.setEngineReady(true);
    EXPECT_TRUE(h.jobs->hooks.canRun());
    h.commerce->memory = (16ull << 30) - 1;
    EXPECT_FALSE(h.jobs->hooks.canRun());
    h.commerce->memory = 16ull << 30;
    EXPECT_TRUE(h.jobs->hooks.canRun());
    await(h, model.shutdown());
    EXPECT_FALSE(h.jobs->hooks.canRun());
    const HookOutcome saved =
        await(h, h.jobs->hooks.saveResult(model.library().lectures.front(), SummaryResult{}));
    ASSERT_TRUE(saved.has_value());
    EXPECT_TRUE(saved->cancelled);
    h.commerce->onModelsReady(RuntimeModels{{{QStringLiteral("primary"), QStringLiteral("/m")}}, QStringLiteral("/r")});
    EXPECT_TRUE(h.backend->launches.empty());
    EXPECT_FALSE(model.runtimeModels().has_value());
}

}  // namespace
