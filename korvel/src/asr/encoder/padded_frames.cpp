#include "asr/encoder/padded_frames.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace korvel::asr {

namespace {

// Rows of dst past their item's length, split evenly over the threads: only the padding is touched.
void clear_padding(ggml_tensor* dst, int ith, int nth, void*) {
    const ggml_tensor* lengths = dst->src[1];
    const int64_t t = dst->ne[1], items = dst->ne[2];
    auto length_of = [&](int64_t b) {
        const int32_t n = *reinterpret_cast<const int32_t*>(static_cast<const char*>(lengths->data) +
                                                             b * lengths->nb[0]);
        return std::clamp<int64_t>(n, 0, t);
    };
    int64_t padded = 0;
    for (int64_t b = 0; b < items; ++b) padded += t - length_of(b);
    const int64_t begin = padded * ith / nth, end = padded * (ith + 1) / nth;
    int64_t at = 0;
    for (int64_t b = 0; b < items && at < end; ++b) {
        const int64_t first = length_of(b);
        for (int64_t f = first; f < t; ++f, ++at) {
            if (at < begin) continue;
            if (at >= end) break;
            std::memset(static_cast<char*>(dst->data) + f * dst->nb[1] + b * dst->nb[2], 0, dst->nb[1]);
        }
    }
}

}  // namespace

ggml_tensor* zero_frames_past_lengths(ggml_context* ctx, ggml_tensor* x, ggml_tensor* lengths) {
    GGML_ASSERT(x->type == GGML_TYPE_F32 && ggml_is_contiguous(x) && x->ne[3] == 1);
    GGML_ASSERT(lengths->type == GGML_TYPE_I32 && lengths->ne[0] == x->ne[2]);
    ggml_tensor* args[1] = {lengths};
    return ggml_custom_inplace(ctx, x, args, 1, clear_padding, GGML_N_TASKS_MAX, nullptr);
}

}  // namespace korvel::asr
