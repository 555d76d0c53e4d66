// Batch sizes rounded up to a few buckets, so that a session builds its graphs for those sizes only. A
// session keeps a bounded cache of built graphs keyed by input shapes: with cohorts of every size from 1
// to 64 (and a decoder's joint over every frame count of a chunk) the shapes outnumber the cache, and
// graphs were rebuilt on most runs. The padded rows repeat a real one and their results are dropped.
#pragma once

#include <cstddef>

namespace korvel::asr {

// For graphs whose cost grows with every row (an encoder step): exact up to 8, then a multiple of 4 up to
// 32 and of 8 above, at most 18 sizes up to 64.
inline size_t encoder_batch_bucket(size_t n) {
    if (n <= 8) return n;
    if (n <= 32) return (n + 3) / 4 * 4;
    return (n + 7) / 8 * 8;
}

// For cheap graphs (a decoder's joint steps, the scheduler's predictor batches): the next power of two.
inline size_t power_of_two_bucket(size_t n) {
    size_t p = 1;
    while (p < n) p *= 2;
    return p;
}

// For a lockstep step's predictor rows, which read every predictor weight for each block of rows: the
// next power of two up to 16, then the next multiple of 16 (36 emitting streams of a cohort of 64 run 48
// rows, not 64), at most 8 sizes up to 64.
inline size_t predictor_rows_bucket(size_t n) {
    if (n <= 16) return power_of_two_bucket(n);
    return (n + 15) / 16 * 16;
}

// The most padded rows a bucket adds to a batch of at most max_batch: the scratch slots a session with
// per-slot state needs so that padded rows never write a stream's state or one row twice.
template <typename Bucket>
size_t most_padding(size_t max_batch, Bucket bucket) {
    size_t most = 0;
    for (size_t n = 1; n <= max_batch; ++n) most = bucket(n) - n > most ? bucket(n) - n : most;
    return most;
}

}  // namespace korvel::asr
