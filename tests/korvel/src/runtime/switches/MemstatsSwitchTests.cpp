// Runs with KORVEL_MEMSTATS set to an empty value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RuntimeTestSupport.h"

// The switch is set before the library first reads it; each test executable is its own process.
[[maybe_unused]] static const bool kSwitchSet = setenv("KORVEL_MEMSTATS", "", 1) == 0;

using ggml_runtime::Session;

TEST(MemstatsSwitch, EmptyValueTurnsMemoryStatisticsOn) {
    ASSERT_NE(std::getenv("KORVEL_MEMSTATS"), nullptr);
    korvel_test::ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    testing::internal::CaptureStderr();
    session.setup();
    const std::vector<float> x(8, 1.0f);
    std::vector<float> y(8);
    std::vector<Session::Output> out{korvel_test::host_output(0, y)};
    session.run({korvel_test::host_input("x", x, {8})}, out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[memstats] session-init sched_graph_size=65536\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[memstats] model-container device=0.00 MB\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[memstats] cache-entry out=scaled               nodes=1 graph_meta="),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(entries now 1)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[memstats]   2 tensors,"), std::string::npos) << err;
}
