#include "Platform/WavReader.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <optional>

#include "Platform/CaptureError.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

[[noreturn]] void invalid() {
    throw CaptureError("capture.invalidAudio");
}

uint16_t u16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
uint32_t u32(const char* p) {
    return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16);
}

struct FmtChunk {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
};

FmtChunk parseFmt(const char* p, uint32_t size) {
    if (size < 16) invalid();
    FmtChunk f{u16(p), u16(p + 2), u32(p + 4), u16(p + 12), u16(p + 14)};
    if (f.tag == kFormatExtensible) {
        // cbSize (2), valid bits (2), channel mask (4), then the sub-format GUID whose first two bytes
        // are the format tag.
        if (size < 40 || u16(p + 16) < 22) invalid();
        f.tag = u16(p + 24);
    }
    return f;
}

bool supported(const FmtChunk& f) {
    if (f.tag == kFormatPcm) return f.bits == 16 || f.bits == 24 || f.bits == 32;
    if (f.tag == kFormatFloat) return f.bits == 32 || f.bits == 64;
    return false;
}

float sampleAt(const char* p, const WavReader::Format& f) {
    if (f.isFloat) {
        if (f.bitsPerSample == 32) {
            float v;
            std::memcpy(&v, p, 4);
            return std::isfinite(v) ? v : 0.0f;
        }
        double v;
        std::memcpy(&v, p, 8);
        return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    switch (f.bitsPerSample) {
        case 16:
            return static_cast<float>(static_cast<int16_t>(u16(p))) / 32768.0f;
        case 24: {
            int32_t v = static_cast<int32_t>(static_cast<uint32_t>(u16(p)) |
                                             (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16));
            if (v & 0x800000) v -= 0x1000000;
            return static_cast<float>(v) / 8388608.0f;
        }
        default:
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(u32(p))) / 2147483648.0);
    }
}

}  // namespace

WavReader::Format WavReader::readFormat(const QByteArray& head, uint64_t fileSize) {
    const char* d = head.constData();
    const uint64_t have = static_cast<uint64_t>(head.size());
    if (have < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) invalid();
    std::optional<FmtChunk> fmt;
    uint64_t pos = 12;
    while (pos + 8 <= have) {
        const char* chunk = d + pos;
        const uint32_t size = u32(chunk + 4);
        const uint64_t body = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (body + size > have) invalid();
            fmt = parseFmt(d + body, size);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!fmt || !supported(*fmt) || fmt->channels == 0 || fmt->rate == 0) invalid();
            if (fmt->blockAlign != fmt->channels * (fmt->bits / 8)) invalid();
            Format f;
            f.channels = fmt->channels;
            f.sampleRate = fmt->rate;
            f.bitsPerSample = fmt->bits;
            f.isFloat = fmt->tag == kFormatFloat;
            f.blockAlign = fmt->blockAlign;
            f.dataOffset = body;
            // Writers that stream leave the size at 0 or 0xFFFFFFFF, and a torn file is shorter than its
            // header says: the data is what the file really holds, in whole frames.
            const uint64_t available = fileSize > body ? fileSize - body : 0;
            const uint64_t stated = (size == 0 || size == 0xFFFFFFFFu) ? available : size;
            const uint64_t bytes = std::min(stated, available);
            f.dataBytes = bytes - bytes % f.blockAlign;
            return f;
        }
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    invalid();
}

WavReader::Audio WavReader::decode(const QByteArray& file) {
    const Format f = readFormat(file, static_cast<uint64_t>(file.size()));
    Audio audio;
    audio.sampleRate = f.sampleRate;
    audio.channels = f.channels;
    audio.mono = decodeFrames(file.constData() + f.dataOffset, f.frames(), f);
    return audio;
}

std::vector<float> WavReader::decodeFrames(const char* data, uint64_t frames, const Format& f) {
    std::vector<float> mono(static_cast<size_t>(frames));
    const size_t bytesPerSample = f.bitsPerSample / 8;
    const char* p = data;
    const float scale = 1.0f / static_cast<float>(f.channels);
    for (uint64_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint16_t c = 0; c < f.channels; ++c, p += bytesPerSample) sum += sampleAt(p, f);
        mono[static_cast<size_t>(i)] = sum * scale;
    }
    return mono;
}

WavReader::Audio WavReader::decodeFile(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw CaptureError("capture.invalidAudio");
    if (file.size() > maxBytes) throw CaptureError("capture.audioTooLarge");
    // The size is checked again on the bytes read: the file may grow meanwhile, or be a device.
    const QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) throw CaptureError("capture.audioTooLarge");
    return decode(bytes);
}
