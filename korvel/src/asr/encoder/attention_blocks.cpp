#include "asr/encoder/attention_blocks.h"

#include "asr/encoder/attention_kernels.h"

namespace korvel::asr::attention_blocks {

Scratch::Scratch(int64_t dk, int64_t keys)
    : qu(size_t(kBlock) * size_t(dk)),
      qv(size_t(kBlock) * size_t(dk)),
      scores(size_t(kBlock) * size_t(keys)),
      band(size_t(kBlock) * size_t(keys + kBlock - 1)) {}

void attend(const Block& b, Scratch& s) {
    const int a = b.keys;
    kernels::dot_rows(s.qu.data(), size_t(b.dk), b.rows, b.key_rows, b.ld_keys, a, b.dk, s.scores.data(), size_t(a));
    // The mask is added unscaled, as the graph form adds it after the scale.
    if (b.mask != nullptr) {
        for (int r = 0; r < b.rows; ++r) {
            float* sr = s.scores.data() + size_t(r) * size_t(a);
            for (int j = 0; j < a; ++j) sr[j] += b.mask[j];
        }
    }
    const int width = a + b.rows - 1;
    kernels::dot_rows(s.qv.data(), size_t(b.dk), b.rows, b.positions, b.ld_positions, width, b.dk, s.band.data(),
                      size_t(width));
    for (int r = 0; r < b.rows; ++r) {
        kernels::softmax_row(s.scores.data() + size_t(r) * size_t(a),
                             s.band.data() + size_t(r) * size_t(width) + size_t(b.rows - 1 - r), a);
    }
    kernels::weighted_rows(s.scores.data(), size_t(a), b.rows, b.value_rows, b.ld_values, a, b.dk, b.out, b.ld_out);
}

}  // namespace korvel::asr::attention_blocks
