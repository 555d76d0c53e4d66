// Runs with KORVEL_SCHEDULE_CAPTURE set.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sstream>
#include <string>

#include "RuntimeTestSupport.h"

// The switch is set before the library first reads it; each test executable is its own process.
[[maybe_unused]] static const bool kSwitchSet = setenv("KORVEL_SCHEDULE_CAPTURE", "yes", 1) == 0;

using ggml_runtime::Session;

TEST(ScheduleCaptureSwitch, DumpShowsThePlacementOfEveryCachedGraph) {
    korvel_test::SumModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> a(4, 1.0f), b(4, 2.0f);
    std::vector<float> y(4);
    std::vector<Session::Output> out{korvel_test::host_output(0, y)};
    session.run({korvel_test::host_input("a", a, {4}), korvel_test::host_input("b", b, {4})}, out);
    session.run({korvel_test::host_input("a", a, {2}), korvel_test::host_input("b", b, {2})}, out);
    std::ostringstream dump;
    session.dump_schedule(dump, "sum");
    const std::string text = dump.str();
    EXPECT_EQ(
        text.rfind(
            "== sum ==\ncached graphs: 2\nbackend summary:\n  CPU: 6 nodes\nsample (first 6 of 6 nodes):\n",
            0),
        0u)
        << text;
    EXPECT_NE(text.find("  SCALE  node_1  -> CPU\n"), std::string::npos) << text;
    EXPECT_NE(text.find("CPU-only run (no GPU backend to fall back from) ✓\n\n"), std::string::npos) << text;
}
