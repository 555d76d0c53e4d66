// Settings records of the recognizer's components, filled by the caller of the recognizer.
#pragma once

#include <cstdint>
#include <string>

#include "korvel/export.h"

namespace korvel::asr {

struct DecoderConfig {
    // 0 = greedy; 1 = the external language-model beam decoder (not part of this library).
    int32_t kind = 0;
    // Settings of the external language-model decoder; carried, never read here.
    std::string lm_path;
    std::string lexicon_path;
    std::string lm_aux_path;
    double lm_weight = 0.0;
    double word_score = 0.0;
    double unk_score = 0.0;
    double sil_score = 0.0;
    int32_t beam_size = 0;
    int32_t beam_size_token = 0;
    double beam_threshold = 0.0;
    // Word boosting of the transducer decoders; active only when boost_weight > 0.
    double boost_weight = 0.0;
    double boost_depth_weight = 0.0;
    double boost_max_scale = 0.0;

    DecoderConfig() = default;
    DecoderConfig(const DecoderConfig&) = default;
    DecoderConfig& operator=(const DecoderConfig&) = default;
};

struct VadMaskerCfg {
    bool enabled = false;
    float onset = 0.0f;
    float offset = 0.0f;
    float pad_onset_ms = 0.0f;
    float pad_offset_ms = 0.0f;
    float min_gap_ms = 0.0f;
    float mask_value = 0.0f;
    float norm_eps = 0.0f;
};

struct VadEndpointerCfg {
    bool enabled = false;
    bool vad_based = false;
    float eou_silence_ms = 0.0f;
};

struct PostprocConfig {
    std::string profanity_words_path;
    std::string itn_model_dir;
    std::string pnc_model_path;
    int32_t executor_threads = 0;
    int32_t executor_queue_capacity = 0;
};

// Counted in diarizer frames.
struct DiarGeometry {
    int32_t spkcache_len = 0;
    int32_t fifo_len = 0;
    int32_t chunk_len = 0;
    int32_t spkcache_update_period = 0;
    int32_t chunk_left_context = 0;
    int32_t chunk_right_context = 0;

    // "streaming" or "offline" exactly; std::invalid_argument otherwise.
    KORVEL_API static DiarGeometry preset(const std::string& name);
    // The total frames one model call sees; std::invalid_argument "diar geometry: ..." for a geometry
    // streaming diarization cannot run with.
    KORVEL_API int validate(int n_spk, int sil_frames_per_spk, int rel_pos_limit) const;
};

}  // namespace korvel::asr
