// The work both fused relative-position attention nodes share: one block of queries of one head against
// its keys (content scores, an optional additive mask, the position scores of the relative shift, the
// softmax and the weighted sum of values), and the split of a node's blocks over its threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvel::asr::attention_blocks {

// Queries per block: a multiple of the kernels' row blocks (3 and 6). Each block reads its head's keys,
// values and keys + 11 positions once; the position scores cost (kBlock - 1) / keys more than the keys
// per query the shift keeps. A 1.12 s chunk of 14 frames is two blocks.
constexpr int kBlock = 12;

// One thread's working rows, sized for a full block once per node.
struct Scratch {
    std::vector<float> qu, qv, scores, band;
    Scratch(int64_t dk, int64_t keys);
};

// A block of `rows` queries of one head, already in s.qu and s.qv (with their position biases and the
// softmax's scale): keys and values rows of width dk at a stride, `positions` the first of the
// keys + rows - 1 position rows the block reads (query r of the block starts rows - 1 - r into them),
// mask the keys' additive mask or null. The context goes to out, row r at r * ld_out.
struct Block {
    int rows = 0;
    int dk = 0;
    int keys = 0;
    const float* key_rows = nullptr;
    size_t ld_keys = 0;
    const float* value_rows = nullptr;
    size_t ld_values = 0;
    const float* positions = nullptr;
    size_t ld_positions = 0;
    const float* mask = nullptr;
    float* out = nullptr;
    size_t ld_out = 0;
};

void attend(const Block& block, Scratch& s);

// Thread ith of nth calls fn(item, head, first query) for its contiguous share of the blocks in the
// order (item, head, queries), so that a thread stays on few heads.
template <typename Fn>
void for_thread_blocks(int64_t items, int64_t heads, int64_t queries, int ith, int nth, Fn&& fn) {
    const int64_t blocks = (queries + kBlock - 1) / kBlock;
    const int64_t units = items * heads * blocks;
    const int64_t begin = units * ith / nth, end = units * (ith + 1) / nth;
    for (int64_t unit = begin; unit < end; ++unit)
        fn(unit / (blocks * heads), unit / blocks % heads, unit % blocks * kBlock);
}

}  // namespace korvel::asr::attention_blocks
