// Greedy RNN-T decoding of several streams' chunks together: at each step one engine call runs the
// predictor of every stream that has just emitted and the joint over the remaining frames of every
// stream still decoding. Each stream's tokens, timings and counts equal its chunk decoded alone, since
// every stream goes through the same passes as RnntGreedyDecoder::step; only the calls are shared.
#pragma once

#include <vector>

#include "asr/decoding/rnnt_engine.h"
#include "asr/decoding/rnnt_greedy_decoder.h"
#include "korvel/export.h"

namespace korvel::asr {

struct RnntLockstepChunk {
    RnntGreedyDecoder* decoder = nullptr;
    const float* enc = nullptr;  // frames x joint width
    int frames = 0;
    long long first_frame = 0;
    std::vector<int> tokens;  // written
};

// The decoders must be distinct and drive `engine`. Engine calls made: one per step, the steps being
// the most passes any one chunk needs.
KORVEL_API void decode_lockstep(RnntEngine& engine, std::vector<RnntLockstepChunk>& chunks);

}  // namespace korvel::asr
