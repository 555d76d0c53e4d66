// Counters a greedy transducer decoder keeps over its whole life (never cleared by a reset).
#pragma once

#include <cstdint>

namespace korvel::asr {

struct TransducerDecodeStats {
    uint64_t predictor_steps = 0;
    uint64_t joint_calls = 0;
    uint64_t joint_frames = 0;
    uint64_t frames_received = 0;
    uint64_t tokens_emitted = 0;
};

}  // namespace korvel::asr
