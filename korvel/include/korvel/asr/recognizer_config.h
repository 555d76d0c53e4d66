// The configuration a caller hands to the recognizer once.
#pragma once

#include <cstdint>
#include <string>

#include "korvel/asr/component_config.h"
#include "korvel/batching.h"

namespace korvel::asr {

struct RecognizerConfig {
    // Negative selects the CPU; otherwise the GPU device index. This build has no GPU backend, so the
    // default is the CPU.
    int32_t gpu = -1;
    BatchingConfig batching;
    std::string model_path;
    // Empty: the model's own name.
    std::string model_name;
    // Buffered CTC streaming, in seconds.
    float chunk_size = 0.0f;
    float left_padding = 0.0f;
    float right_padding = 0.0f;
    // Encoder frames; negative keeps the model's trained right context.
    int32_t rnnt_right_context = 0;
    DecoderConfig decoder;
    std::string vad_model_path;
    VadMaskerCfg vad_masker;
    VadEndpointerCfg vad_endpointer;
    std::string diar_model_path;
    // "streaming" or "offline"; empty uses diar_geometry as given.
    std::string diar_preset;
    DiarGeometry diar_geometry;
    PostprocConfig postproc;
    bool log_mode = false;
};

}  // namespace korvel::asr
