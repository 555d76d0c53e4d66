// Batches of sequences of different lengths, padded to the longest: the node that clears every item's
// frames past its own length, so that a convolution over time reads there the zeros it would read past
// the end of that item run alone.
#pragma once

#include <ggml.h>

namespace korvel::asr {

// x [width, T, B] (F32, contiguous), in place: frames t >= lengths[b] of item b become zero. lengths is
// I32 [B] (a view of one row of a table is fine); lengths of T or more leave the item as it is.
ggml_tensor* zero_frames_past_lengths(ggml_context* ctx, ggml_tensor* x, ggml_tensor* lengths);

}  // namespace korvel::asr
