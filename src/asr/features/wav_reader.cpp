#include "korvel/wav_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace korvel::asr {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

struct Format {
    bool present = false;
    uint16_t audio_format = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
};

// Skips `bytes` forward; false when the file ends first.
bool skip(std::FILE* f, uint64_t bytes, uint64_t file_size) {
    const long here = std::ftell(f);
    if (here < 0 || static_cast<uint64_t>(here) + bytes > file_size) return false;
    return std::fseek(f, static_cast<long>(here + static_cast<long>(bytes)), SEEK_SET) == 0;
}

// Walks the chunks until "data"; outputs the format and the data bytes (never more than the file holds).
bool read_chunks(std::FILE* f, uint64_t file_size, Format& format, std::vector<uint8_t>& data) {
    uint8_t header[12];
    if (std::fread(header, 1, 12, f) != 12 || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return false;
    for (;;) {
        uint8_t chunk[8];
        if (std::fread(chunk, 1, 8, f) != 8) return true;  // no data chunk
        const uint32_t size = le32(chunk + 4);
        const uint64_t padded = size + (size & 1u);  // chunks are padded to an even size
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return false;
            uint8_t fmt[16];
            if (std::fread(fmt, 1, 16, f) != 16) return false;
            format.present = true;
            format.audio_format = le16(fmt);
            format.channels = le16(fmt + 2);
            format.sample_rate = le32(fmt + 4);
            format.bits_per_sample = le16(fmt + 14);
            if (!skip(f, padded - 16, file_size)) return true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            const long here = std::ftell(f);
            if (here < 0) return false;
            const uint64_t available = file_size > static_cast<uint64_t>(here) ? file_size - here : 0;
            const uint64_t take = size < available ? size : available;
            data.assign(static_cast<size_t>(take), 0);
            const size_t got = take > 0 ? std::fread(data.data(), 1, data.size(), f) : 0;
            data.resize(got);
            return true;
        } else if (!skip(f, padded, file_size)) {
            return true;  // a truncated chunk ends the walk without data
        }
    }
}

}  // namespace

bool read_wav_mono_16k(const std::string& path, std::vector<float>& samples, int& sample_rate) {
    try {
        File f(std::fopen(path.c_str(), "rb"));
        if (!f) return false;
        if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
        const long end = std::ftell(f.get());
        if (end < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return false;

        Format format;
        std::vector<uint8_t> data;
        if (!read_chunks(f.get(), static_cast<uint64_t>(end), format, data)) return false;
        f.reset();
        if (!format.present || (format.audio_format != 1 && format.audio_format != 3)) return false;
        const bool pcm16 = format.audio_format == 1 && format.bits_per_sample == 16;
        const bool float32 = format.audio_format == 3 && format.bits_per_sample == 32;
        if (!pcm16 && !float32) return false;

        const size_t bytes_per_sample = format.bits_per_sample / 8;
        const size_t sample_count = data.size() / bytes_per_sample;
        const size_t channels = format.channels;
        const size_t frames = channels == 0 ? 0 : sample_count / channels;
        std::vector<float> mono(frames);
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t* p = data.data() + i * channels * bytes_per_sample;
            if (pcm16) {
                int32_t sum = 0;
                for (size_t c = 0; c < channels; ++c) sum += static_cast<int16_t>(le16(p + 2 * c));
                mono[i] = static_cast<float>(sum / static_cast<int32_t>(channels)) * (1.0f / 32768.0f);
            } else {
                float sum = 0.0f;
                for (size_t c = 0; c < channels; ++c) {
                    float v;
                    std::memcpy(&v, p + 4 * c, 4);
                    sum += v;
                }
                mono[i] = sum / static_cast<float>(channels);
            }
        }
        samples = std::move(mono);
        sample_rate = static_cast<int>(format.sample_rate);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace korvel::asr
