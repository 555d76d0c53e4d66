// ctest-label: app-model
#include <gtest/gtest.h>

#include "App/Shell/EngineAdapters.h"
#include "../../Model/ModelFakes.h"

namespace {

TEST(EngineAdapters, AnIdleBackendStopsAtOnceAndOwnsNothing) {
    ModelHarness h;
    BackendProcess backend(RuntimeLocator(h.temporary.path()), h.directory);
    BackendProcessAdapter adapter(backend);
    EXPECT_FALSE(adapter.ownsRunningProcess());
    await(h, adapter.stop());
}

}  // namespace
