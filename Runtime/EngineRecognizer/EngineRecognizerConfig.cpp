#include "EngineRecognizerConfig.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace engine {

EngineModelPaths resolveModelPaths(const std::string& model) {
    EngineModelPaths paths;
    std::error_code error;
    if (!std::filesystem::is_directory(model, error)) {
        paths.model = model;
        return paths;
    }
    const std::filesystem::path folder(model);
    paths.model = (folder / "asr.gguf").string();
    if (std::filesystem::is_regular_file(folder / "vad.gguf", error)) paths.vad = (folder / "vad.gguf").string();
    if (std::filesystem::is_regular_file(folder / "pnc.gguf", error)) paths.pnc = (folder / "pnc.gguf").string();
    return paths;
}

korvel::asr::RecognizerConfig engineRecognizerConfig(const EngineModelPaths& paths) {
    korvel::asr::RecognizerConfig c;
    // The CPU: the record's 0 would ask for GPU 0 and fail with "no matching GPU device".
    c.gpu = -1;
    // enabled, maximum batch, maximum wait (us), queue, cohort wait (us), stream slots, no padding bucket.
    c.batching = korvel::asr::BatchingConfig{true, 16, 5000, 2048, 20000, 16, 0};
    c.model_path = paths.model;
    // Buffered CTC streaming: one-second chunks with 2 s of left and 0.5 s of right context.
    c.chunk_size = 1.0f;
    c.left_padding = 2.0f;
    c.right_padding = 0.5f;
    c.rnnt_right_context = -1;  // the model's trained context
    c.decoder.kind = 0;         // greedy; the application sends no boosts
    c.decoder.boost_weight = 0.0;
    c.decoder.boost_depth_weight = 0.0;
    c.decoder.boost_max_scale = 0.0;
    c.vad_model_path = paths.vad;
    c.vad_masker.enabled = !paths.vad.empty();
    c.vad_masker.onset = 0.5f;
    c.vad_masker.offset = 0.3f;
    c.vad_masker.pad_onset_ms = 200;
    c.vad_masker.pad_offset_ms = 300;
    c.vad_masker.min_gap_ms = 300;
    // ln 2^-24: the log-mel value of digital silence.
    c.vad_masker.mask_value = static_cast<float>(std::log(std::ldexp(1.0, -24)));
    c.vad_masker.norm_eps = 1e-5f;
    c.vad_endpointer.enabled = true;
    c.vad_endpointer.vad_based = !paths.vad.empty();
    c.vad_endpointer.eou_silence_ms = 800;
    c.diar_model_path = paths.diar;
    c.diar_preset = "streaming";
    c.postproc.pnc_model_path = paths.pnc;
    c.postproc.itn_model_dir = paths.itn;
    c.postproc.executor_threads = 2;
    c.postproc.executor_queue_capacity = 64;
    // The lines go to standard error, which the guardian keeps as the engine's private log.
    c.log_mode = true;
    return c;
}

}  // namespace engine
