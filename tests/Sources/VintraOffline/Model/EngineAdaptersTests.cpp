// ctest-label: app-model
#include <gtest/gtest.h>

#include "Model/EngineAdapters.h"
#include "ModelFakes.h"

namespace {

QCoro::Task<> awaitCallback(std::function<void(std::function<void()>)> start, bool& done) {
    CallbackAwaiter finished(std::move(start));
    co_await finished;
    done = true;
}

TEST(EngineAdapters, CallbackAwaiterCarriesOnWhetherTheCallbackRunsAtOnceOrLater) {
    bool immediate = false;
    auto first = awaitCallback([](std::function<void()> callback) { callback(); }, immediate);
    EXPECT_TRUE(immediate);

    std::function<void()> later;
    bool deferred = false;
    auto second =
        awaitCallback([&later](std::function<void()> callback) { later = std::move(callback); }, deferred);
    EXPECT_FALSE(deferred);
    later();
    EXPECT_TRUE(deferred);
}

TEST(EngineAdapters, AnIdleBackendStopsAtOnceAndOwnsNothing) {
    ModelHarness h;
    BackendProcess backend(RuntimeLocator(h.temporary.path()), h.directory);
    BackendProcessAdapter adapter(backend);
    EXPECT_FALSE(adapter.ownsRunningProcess());
    await(h, adapter.stop());
}

}  // namespace
