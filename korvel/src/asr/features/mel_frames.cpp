#include "korvel/mel_frames.h"

#include <ggml.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace korvel::asr {

int64_t produce_new_mel_frames(MelSpectrogramExtractor& extractor, const std::vector<float>& audio,
                               int64_t audio_start, int64_t frames_done, std::vector<float>& out) {
    const MelSpecConfig& config = extractor.config();
    const int64_t n_mels = config.n_mels;
    const int64_t hop = mel_hop_samples(config);
    const int64_t n_fft = config.n_fft;
    GGML_ASSERT(n_mels > 0 && hop > 0 && n_fft > 0);
    if (audio_start < 0 || frames_done < 0)
        throw std::invalid_argument("produce_new_mel_frames: negative start or frames_done");

    out.clear();
    const int64_t half = n_fft / 2;
    const int64_t total = audio_start + static_cast<int64_t>(audio.size());
    if (total < half) return 0;
    // Centred frames whose whole window ends within the samples seen so far.
    const int64_t available = (total - half) / hop + 1;
    if (frames_done >= available) return 0;
    const int64_t fresh = available - frames_done;

    const int64_t window_start = frames_done * hop - half;  // absolute index of the next frame's first sample
    const bool reaches_padding = window_start < 0;
    const int64_t start = reaches_padding ? 0 : window_start - audio_start;
    if (start < 0 || (reaches_padding && audio_start > 0)) {
        throw std::runtime_error("produce_new_mel_frames: buffer no longer holds the samples of frame " +
                                 std::to_string(frames_done));
    }

    std::vector<float> computed;
    int computed_frames = 0;
    extractor.compute(audio.data() + start, audio.size() - static_cast<size_t>(start), computed,
                      computed_frames, reaches_padding, false);
    const int64_t skip = reaches_padding ? frames_done : 0;
    const int64_t count = std::min<int64_t>(fresh, computed_frames - skip);
    if (count < 1) return 0;
    out.assign(computed.begin() + skip * n_mels, computed.begin() + (skip + count) * n_mels);
    return count;
}

}  // namespace korvel::asr
