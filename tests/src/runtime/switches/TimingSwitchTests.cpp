// Runs with KORVEL_TIMING set to an empty value.
#include <gtest/gtest.h>

#include <cstdlib>

#include <regex>
#include <string>

#include "RuntimeTestSupport.h"

// The switch is set before the library first reads it; each test executable is its own process.
[[maybe_unused]] static const bool kSwitchSet = setenv("KORVEL_TIMING", "", 1) == 0;

using ggml_runtime::Session;

TEST(TimingSwitch, EverySessionRunWritesATimingLine) {
    korvel_test::ScaleModule module;
    Session session(korvel_test::cpu_manager(), &module, nullptr);
    session.setup();
    const std::vector<float> x(8, 1.0f);
    std::vector<float> y(8);
    std::vector<Session::Output> out{korvel_test::host_output(0, y)};
    testing::internal::CaptureStderr();
    session.run({korvel_test::host_input("x", x, {8})}, out);
    session.run({korvel_test::host_input("x", x, {8})}, out);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::regex line(
        R"(\[timing\] session out=scaled               nodes=1 in=[0-9.]+ alloc=[0-9.]+ compute=[0-9.]+ out=[0-9.]+ total=[0-9.]+ ms\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), line), std::sregex_iterator()), 2)
        << err;
}
