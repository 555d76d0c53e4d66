// Geometry and front-end settings of a Sortformer diarization model file.
#pragma once

#include <cstdint>

#include "asr/diarization/aosc_state.h"
#include "asr/encoder/encoder_config.h"
#include "asr/encoder/transformer_encoder.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/loader.h"

namespace korvel::asr {

struct SortformerModelConfig {
    EncoderConfig encoder;
    TransformerConfig transformer;
    int32_t num_speakers = 4;
    DiarScoringConfig scoring;
    int32_t sample_rate = 16000;
    float window_size = 0.025f;
    float window_stride = 0.01f;
    int32_t n_fft = 512;
    int32_t features = 128;
    float preemph = 0.97f;
    float log_zero_guard = 5.9604645e-08f;
};

// Reads the "sortformer.*" keys (missing ones keep their defaults). Refuses the pre-norm transformer
// variant and, before anything is built, a geometry the network cannot be built with:
// std::runtime_error "invalid model geometry: <key>=<value>".
SortformerModelConfig read_sortformer_config(const ggml_runtime::GGUFLoader& loader);

// The front-end settings the model's preprocessor values describe.
MelSpecConfig sortformer_frontend(const SortformerModelConfig& config);

// Checks the tensors the geometry relies on: the filterbank's type and size, the last declared layers
// and the positional table (pe_bin_path: the backend's table file, may be empty).
void validate_sortformer_tensors(const ggml_runtime::GGUFLoader& loader, const SortformerModelConfig& config,
                                 const char* pe_bin_path);

}  // namespace korvel::asr
