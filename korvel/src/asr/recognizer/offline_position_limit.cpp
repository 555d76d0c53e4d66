#include "asr/recognizer/offline_position_limit.h"

#include <cmath>

namespace korvel::asr {

bool exceeds_offline_position_limit(const AsrModel& model, size_t n_samples, int sample_rate) {
    if (n_samples == 0) return false;
    const int model_rate = model.frontend_config().sample_rate;
    if (sample_rate <= 0) sample_rate = model_rate;
    if (sample_rate <= 0) return false;
    const double s = std::ceil(double(n_samples) * double(model_rate) / double(sample_rate)) + 1.0;
    const MelSpecConfig& fe = model.frontend_config();
    const int hop = static_cast<int>(fe.window_stride * float(model_rate) + 0.5f);
    if (hop <= 0) return false;
    double f = std::floor(s / hop) + 1.0;
    const EncoderConfig& enc = model.encoder_config();
    const int k = enc.subsampling_factor > 0 ? static_cast<int>(std::log2(double(enc.subsampling_factor))) : 0;
    for (int i = 0; i < k; ++i)
        f = enc.conv_context == ConvContext::Causal ? std::floor(f / 2.0) + 1.0 : std::floor((f + 1.0) / 2.0);
    return f > double(enc.pos_emb_max_len);
}

}  // namespace korvel::asr
