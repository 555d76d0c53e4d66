#include "ZuvuruvUdar/PCMEncoder.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

void putU32(char* out, uint32_t v) {
    out[0] = char(v & 0xFF);
    out[1] = char((v >> 8) & 0xFF);
    out[2] = char((v >> 16) & 0xFF);
    out[3] = char((v >> 24) & 0xFF);
}

void putU16(char* out, uint16_t v) {
    out[0] = char(v & 0xFF);
    out[1] = char((v >> 8) & 0xFF);
}

bool headerFits(uint64_t dataBytes, uint32_t sampleRate) {
    return dataBytes <= kMax32 - 36 && 2ull * sampleRate <= kMax32;
}

}  // namespace

int16_t PCMEncoder::sample(float value) {
    if (std::isnan(value)) return 0;
    const float clamped = std::fmax(-1.0f, std::fmin(1.0f, value));
    return static_cast<int16_t>(std::lround(static_cast<double>(clamped) * 32767.0));
}

QByteArray PCMEncoder::pcm16(std::span<const float> samples) {
    QByteArray out(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    char* p = out.data();
    for (float s : samples) {
        putU16(p, static_cast<uint16_t>(sample(s)));
        p += 2;
    }
    return out;
}

bool PCMEncoder::fitsWav(uint64_t sampleCount, uint32_t sampleRate) {
    return sampleCount <= kMax32 / 2 && headerFits(sampleCount * 2, sampleRate);
}

QByteArray PCMEncoder::wavHeader(uint64_t dataBytes, uint32_t sampleRate) {
    if (!headerFits(dataBytes, sampleRate))
        throw std::length_error("the audio does not fit in a 32-bit WAV file");
    QByteArray h(kHeaderBytes, Qt::Uninitialized);
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    putU32(p + 4, static_cast<uint32_t>(36 + dataBytes));
    memcpy(p + 8, "WAVEfmt ", 8);
    putU32(p + 16, 16);
    putU16(p + 20, 1);  // PCM
    putU16(p + 22, 1);  // mono
    putU32(p + 24, sampleRate);
    putU32(p + 28, sampleRate * 2);
    putU16(p + 32, 2);
    putU16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    putU32(p + 40, static_cast<uint32_t>(dataBytes));
    return h;
}

QByteArray PCMEncoder::wav(std::span<const float> samples, uint32_t sampleRate) {
    if (!fitsWav(samples.size(), sampleRate))
        throw std::length_error("the audio does not fit in a 32-bit WAV file");
    QByteArray out = wavHeader(samples.size() * 2, sampleRate);
    out.append(pcm16(samples));
    return out;
}
