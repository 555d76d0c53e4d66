#include "UploadAudio.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "InferenceBackend.h"

namespace inference {

namespace {

[[noreturn]] void invalidAudio() { throw BackendError(400, "INVALID_AUDIO"); }

}  // namespace

UploadAudio::UploadAudio(std::string_view wav) : wav_(wav) {
    namespace audio = korvel::audio;
    const auto* bytes = reinterpret_cast<const uint8_t*>(wav.data());
    const audio::WavHead head = audio::parse_wav_head(bytes, std::min(wav.size(), audio::wav_head_limit), wav.size());
    // A rate an int cannot hold cannot be handed on.
    if (head.format.sample_rate > uint32_t(INT_MAX)) invalidAudio();
    if (head.status == audio::WavHeadStatus::no_data) {
        format_ = head.format;
        format_.data_bytes = 0;
        return;
    }
    if (head.status != audio::WavHeadStatus::ok) invalidAudio();
    format_ = head.format;
}

void UploadAudio::forEachSlice(const std::function<void(const float*, size_t)>& slice) const {
    const auto* data = reinterpret_cast<const uint8_t*>(wav_.data()) + format_.data_offset;
    const uint64_t total = frames();
    std::vector<float> mono(size_t(std::min(kSliceFrames, total)));
    for (uint64_t done = 0; done < total;) {
        const uint64_t count = std::min(kSliceFrames, total - done);
        korvel::audio::wav_frames_to_mono(data + done * format_.block_align, count, format_, mono.data());
        slice(mono.data(), size_t(count));
        done += count;
    }
}

}  // namespace inference
