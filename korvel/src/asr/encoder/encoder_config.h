// Geometry of a FastConformer encoder, shared by the recognition and diarization models.
#pragma once

#include <cstdint>

namespace korvel::asr {

enum class ConvNorm : int32_t { BatchNorm = 0, LayerNorm = 1 };
enum class ConvContext : int32_t { Symmetric = 0, Causal = 1 };
enum class CacheMode : int32_t { Disabled = 0, Enabled = 1 };

struct EncoderConfig {
    int32_t d_model = 1024;
    int32_t n_layers = 42;
    // d_model must be a multiple of n_heads.
    int32_t n_heads = 8;
    int32_t d_ff = 4096;
    int32_t conv_kernel_size = 9;
    int32_t subsampling_factor = 8;
    int32_t subsampling_conv_channels = 256;
    int32_t feat_in = 80;
    // Half length of the positional table and the longest full-context input, in encoder frames.
    int32_t pos_emb_max_len = 5000;
    bool xscaling = true;
    bool use_bias = true;
    ConvNorm conv_norm = ConvNorm::BatchNorm;
    ConvContext conv_context = ConvContext::Symmetric;
    bool att_context_chunked = false;
    bool cache_supported = false;
    // Set by the owner of the encoder, never read from a model file.
    CacheMode cache_mode = CacheMode::Disabled;
    int32_t train_left_ctx = 70;
    int32_t train_right_ctx = 13;
    int32_t chunk_frames = 14;
    int32_t cache_slots = 1;
    int32_t dropped_pre_frames = 2;
    // Negative means unlimited.
    int32_t offline_left_ctx = -1;
    int32_t offline_right_ctx = -1;
};

}  // namespace korvel::asr
