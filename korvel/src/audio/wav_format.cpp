#include "korvel/wav_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace korvel::audio {

namespace {

constexpr uint16_t format_pcm = 1;
constexpr uint16_t format_float = 3;
constexpr uint16_t format_extensible = 0xFFFE;

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes (which hold the format tag):
// the same for PCM and IEEE float; anything else (Ambisonic B-format, vendor formats) is no PCM.
constexpr uint8_t extensible_guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(le16(p)) | (static_cast<uint32_t>(le16(p + 2)) << 16);
}

struct FmtChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    bool known_sub_format = true;
};

std::optional<FmtChunk> parse_fmt(const uint8_t* p, uint32_t size) {
    if (size < 16) return std::nullopt;
    FmtChunk f{le16(p), le16(p + 2), le32(p + 4), le16(p + 12), le16(p + 14)};
    if (f.tag == format_extensible) {
        // cbSize (2), valid bits (2), channel mask (4), then the sub-format GUID.
        if (size < 40 || le16(p + 16) < 22) return std::nullopt;
        f.tag = le16(p + 24);
        f.known_sub_format = std::memcmp(p + 26, extensible_guid_tail, sizeof extensible_guid_tail) == 0;
    }
    return f;
}

WavHeadStatus check(const FmtChunk& f) {
    if (f.channels == 0 || f.rate == 0) return WavHeadStatus::malformed;
    const bool pcm = f.tag == format_pcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool ieee = f.tag == format_float && (f.bits == 32 || f.bits == 64);
    if (!f.known_sub_format || (!pcm && !ieee)) return WavHeadStatus::unsupported;
    if (f.block_align != f.channels * (f.bits / 8)) return WavHeadStatus::malformed;
    return WavHeadStatus::ok;
}

WavFormat format_of(const FmtChunk& f) {
    WavFormat format;
    format.channels = f.channels;
    format.sample_rate = f.rate;
    format.bits_per_sample = f.bits;
    format.is_float = f.tag == format_float;
    format.block_align = f.block_align;
    return format;
}

float float_sample(const uint8_t* p, uint16_t bits) {
    if (bits == 32) {
        float v;
        std::memcpy(&v, p, 4);
        return std::isfinite(v) ? v : 0.0f;
    }
    double v;
    std::memcpy(&v, p, 8);
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

// A wide integer sample scaled to [-1, 1).
float wide_sample(const uint8_t* p, uint16_t bits) {
    if (bits == 24) {
        int32_t v = static_cast<int32_t>(le16(p) | (static_cast<uint32_t>(p[2]) << 16));
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(le32(p))) / 2147483648.0);
}

}  // namespace

WavHead parse_wav_head(const uint8_t* head, size_t size, uint64_t file_size) {
    WavHead result;
    const uint64_t have = std::min<uint64_t>(size, file_size);
    if (have < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return result;
    std::optional<FmtChunk> fmt;
    uint64_t pos = 12;
    while (pos + 8 <= have) {
        const uint8_t* chunk = head + pos;
        const uint32_t chunk_size = le32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (body + chunk_size > have || !(fmt = parse_fmt(head + body, chunk_size))) {
                result.status = WavHeadStatus::malformed;
                return result;
            }
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            result.status = fmt ? check(*fmt) : WavHeadStatus::malformed;
            if (result.status != WavHeadStatus::ok) return result;
            result.format = format_of(*fmt);
            result.format.data_offset = body;
            const uint64_t available = file_size > body ? file_size - body : 0;
            const bool streamed = chunk_size == 0 || chunk_size == 0xFFFFFFFFu;
            const uint64_t bytes = std::min<uint64_t>(streamed ? available : chunk_size, available);
            result.format.data_bytes = bytes - bytes % result.format.block_align;
            result.format.cut_short = !streamed && chunk_size > available;
            return result;
        }
        pos = body + chunk_size + (chunk_size & 1u);  // chunks are padded to even sizes
    }
    if (pos + 8 <= file_size || !fmt) {
        // More chunks follow beyond the head, or there never was a format.
        result.status = WavHeadStatus::malformed;
        return result;
    }
    result.status = check(*fmt);
    if (result.status == WavHeadStatus::ok) {
        result.status = WavHeadStatus::no_data;
        result.format = format_of(*fmt);
    }
    return result;
}

void wav_frames_to_mono(const uint8_t* data, uint64_t frames, const WavFormat& format, float* mono) {
    const uint16_t channels = format.channels;
    const size_t bytes_per_sample = format.bits_per_sample / 8;
    const uint8_t* p = data;
    if (!format.is_float && format.bits_per_sample == 16) {
        for (uint64_t i = 0; i < frames; ++i) {
            int32_t sum = 0;
            for (uint16_t c = 0; c < channels; ++c, p += 2) sum += static_cast<int16_t>(le16(p));
            mono[i] = static_cast<float>(sum / static_cast<int32_t>(channels)) * (1.0f / 32768.0f);
        }
        return;
    }
    for (uint64_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint16_t c = 0; c < channels; ++c, p += bytes_per_sample)
            sum += format.is_float ? float_sample(p, format.bits_per_sample) : wide_sample(p, format.bits_per_sample);
        mono[i] = sum / static_cast<float>(channels);
    }
}

}  // namespace korvel::audio
