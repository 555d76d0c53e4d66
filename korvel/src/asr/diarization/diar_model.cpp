#include "asr/diarization/diar_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "asr/diarization/sortformer_config.h"
#include "asr/model/private_batching.h"

namespace korvel::asr {

namespace {

// 1 / (m + 0.001) with m the largest sample value; when that divisor vanishes (m near -0.001) the
// largest magnitude takes its place, so the factor stays finite.
float peak_scale(const float* samples, size_t n) {
    float m = samples[0], magnitude = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        m = std::max(m, samples[i]);
        magnitude = std::max(magnitude, std::fabs(samples[i]));
    }
    const float divisor = m + 0.001f;
    if (std::fabs(divisor) < 1e-6f) return 1.0f / (magnitude + 0.001f);
    return 1.0f / divisor;
}

}  // namespace

DiarModel::DiarModel(ggml_runtime::BackendManager& backend, const std::string& path, const BatchingConfig& batching)
    : sortformer(backend, path, batching),
      mel_config(sortformer_frontend(sortformer.config())),
      mel(mel_config, nullptr, private_component_batching()) {
    const SortformerModelConfig& c = sortformer.config();
    mel.set_mel_basis(sortformer.mel_filterbank().data(), c.features, c.n_fft / 2 + 1);
}

std::vector<float> DiarModel::diarize_offline(const float* samples, size_t n, long long* out_frames) {
    if (out_frames) *out_frames = 0;
    if (n == 0) return {};
    std::vector<float> scaled(samples, samples + n);
    const float scale = peak_scale(samples, n);
    for (float& v : scaled) v *= scale;
    std::vector<float> frames;
    int t = 0;
    mel.compute(scaled.data(), scaled.size(), frames, t, true, false);
    if (t < 1) return {};
    const int m = sortformer.subsampled_len(t);
    const int limit = sortformer.config().encoder.pos_emb_max_len;
    if (m > limit) {
        throw std::invalid_argument("diarize_offline: " + std::to_string(m) +
                                    " encoder frames exceeds the rel-pos table (" + std::to_string(limit) + " = ~" +
                                    std::to_string(limit / 750) + " min); use DiarStream for long-form audio");
    }
    SortformerModel::ChunkOutput out = sortformer.run_chunk(frames.data(), t, nullptr, 0, nullptr, 0);
    if (out_frames) *out_frames = out.n_pred_frames;
    return std::move(out.preds);
}

}  // namespace korvel::asr
