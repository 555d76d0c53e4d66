// Runs with KORVEL_TIMING set to an empty value.
#include <gtest/gtest.h>

#include <cstdlib>

#include <regex>
#include <string>

#include "RuntimeTestSupport.h"
#include "korvel/mel_spectrogram.h"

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
        R"(\[timing\] session out=scaled               nodes=1 mops=[0-9.]+ threads=1 in=[0-9.]+ alloc=[0-9.]+ compute=[0-9.]+ out=[0-9.]+ total=[0-9.]+ ms\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(err.begin(), err.end(), line), std::sregex_iterator()), 2)
        << err;
}

TEST(TimingSwitch, FrontEndComputeWritesItsPath) {
    korvel::asr::MelSpecConfig config;
    korvel::asr::MelSpectrogramExtractor fe(config, nullptr, {});
    const std::vector<float> x(1600, 0.1f);
    std::vector<float> out;
    int frames = 0;
    testing::internal::CaptureStderr();
    fe.compute(x.data(), x.size(), out, frames, true, false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_search(
        err, std::regex(R"(\[timing\] fe path=cpu n_samples=1600 n_frames=11 = [0-9.]+ ms\n)")))
        << err;
}
