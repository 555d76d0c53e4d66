#include "UploadAudio.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "InferenceBackend.h"
#include "korvel/resampler.h"
#include "korvel/wav_format.h"

namespace inference {

namespace {

constexpr uint64_t kSliceFrames = 16384;

[[noreturn]] void invalidAudio() { throw BackendError(400, "INVALID_AUDIO"); }

}  // namespace

UploadAudio decodeUpload(std::string_view wav, int modelRate) {
    namespace audio = korvel::audio;
    const auto* bytes = reinterpret_cast<const uint8_t*>(wav.data());
    const audio::WavHead head =
        audio::parse_wav_head(bytes, std::min(wav.size(), audio::wav_head_limit), wav.size());
    if (head.format.sample_rate > uint32_t(INT32_MAX)) invalidAudio();
    const audio::WavFormat& format = head.format;
    const int rate = int(format.sample_rate);
    if (head.status == audio::WavHeadStatus::no_data) return {{}, rate};
    if (head.status != audio::WavHeadStatus::ok) invalidAudio();

    std::optional<audio::AudioResampler> resampler;
    if (rate != modelRate && audio::supported_input_sample_rate(rate)) resampler.emplace(rate, modelRate);
    const uint64_t frames = format.frames();
    UploadAudio out{{}, resampler ? modelRate : rate};
    // The resampler's length: round(frames x out / in), so the copy is made once at its size.
    out.samples.reserve(resampler ? size_t((frames * uint64_t(modelRate) * 2 + uint64_t(rate)) / (uint64_t(rate) * 2))
                                  : size_t(frames));
    std::vector<float> slice;
    for (uint64_t done = 0; done < frames;) {
        const uint64_t count = std::min(kSliceFrames, frames - done);
        slice.resize(size_t(count));
        audio::wav_frames_to_mono(bytes + format.data_offset + done * format.block_align, count, format, slice.data());
        if (resampler) {
            resampler->process(slice.data(), slice.size(), &out.samples);
        } else {
            out.samples.insert(out.samples.end(), slice.begin(), slice.end());
        }
        done += count;
    }
    if (resampler) resampler->finish(&out.samples);
    return out;
}

}  // namespace inference
