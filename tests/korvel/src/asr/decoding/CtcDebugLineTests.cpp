// ctest-label: asr
// The per-frame debug lines of the greedy CTC decoder. The switch is read once per process, so this file is
// its own test executable and sets the variable (to the empty value, which counts as set) before the first
// decoding step.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "asr/decoding/greedy_ctc_decoder.h"

namespace korvel::asr {
namespace {

TEST(GreedyCtcDecoderDebug, WritesOneLinePerFrameWithPieceProbabilityAndPreviousId) {
    ASSERT_EQ(setenv("KORVEL_CTC_DEBUG", "", 1), 0);
    GreedyCtcDecoder d(CtcConfig{4, 2, 2}, {"\xE2\x96\x81"
                                            "a",
                                            "b"});
    const std::vector<int> ids = {1, 2, 7};
    const std::vector<float> probs = {0.25f, 0.5f, 0.125f};
    ::testing::internal::CaptureStderr();
    d.step_compact(ids.data(), probs.data(), 3, 40);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(lines,
              "[ctc-dbg] frame=40 id=1 piece=b prob=0.250 prev=-1\n"
              "[ctc-dbg] frame=41 id=2 piece=? prob=0.500 prev=1\n"
              "[ctc-dbg] frame=42 id=7 piece=? prob=0.125 prev=2\n");
}

}  // namespace
}  // namespace korvel::asr
