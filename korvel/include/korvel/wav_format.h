#pragma once
// The one WAV parser of the system, shared by the speech library's file reader and the application's
// import and player (which link it as a small library of its own, without the rest of the speech
// library). Integer PCM of 16, 24 or 32 bits and IEEE float of 32 or 64 bits, plain or
// WAVE_FORMAT_EXTENSIBLE, any number of channels. Every size is checked against the bytes really there;
// what each caller makes of a refusal (an error text, a false return) is its own business.
#include <cstddef>
#include <cstdint>

namespace korvel::audio {

struct WavFormat {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    bool is_float = false;
    uint16_t block_align = 0;  // bytes of one frame: channels x bits / 8
    uint64_t data_offset = 0;  // where the samples begin in the file
    uint64_t data_bytes = 0;   // whole frames only, limited to what the file holds
    bool cut_short = false;    // the data chunk states a definite size that the file does not hold

    uint64_t frames() const { return block_align ? data_bytes / block_align : 0; }
    double duration() const { return sample_rate ? static_cast<double>(frames()) / sample_rate : 0; }
};

enum class WavHeadStatus {
    ok,
    not_wav,      // no RIFF/WAVE header
    malformed,    // a format chunk that contradicts itself, or chunks that leave the head
    unsupported,  // a sample type or bit depth outside the list above
    no_data,      // a readable format, but the file ends without a data chunk
};

struct WavHead {
    WavHeadStatus status = WavHeadStatus::not_wav;
    WavFormat format;  // complete when `status` is ok; without the data chunk's place when no_data
};

// How much of a file's start the format chunks and the data chunk's header must lie within: metadata
// chunks may come first, but not megabytes of them.
inline constexpr size_t wav_head_limit = size_t{1} << 20;

// The format from the first `size` bytes of a file of `file_size` bytes (the head should hold
// min(file_size, wav_head_limit) bytes). A data chunk whose size is 0 or 0xFFFFFFFF (left so by
// writers that stream) or larger than the file means the rest of the file.
WavHead parse_wav_head(const uint8_t* head, size_t size, uint64_t file_size);

// The channels of `frames` whole frames at `data` averaged into `mono[0 .. frames)`. 16-bit PCM is
// summed as integers and divided by the channel count towards zero; non-finite floats read as silence.
void wav_frames_to_mono(const uint8_t* data, uint64_t frames, const WavFormat& format, float* mono);

}  // namespace korvel::audio
