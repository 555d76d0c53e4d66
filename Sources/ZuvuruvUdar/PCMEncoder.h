#pragma once

#include <QByteArray>
#include <cstdint>
#include <span>

// PCM16 and WAV encoding of mono float audio. A WAV file keeps its sizes in 32 bits, so anything that
// does not fit is refused instead of written with wrapped sizes.
struct PCMEncoder {
    static constexpr int kHeaderBytes = 44;

    // One sample: NaN becomes 0, the value is clamped to [-1, 1], scaled by 32767 and rounded half away
    // from zero.
    static int16_t sample(float value);

    // 16-bit little-endian integers, two bytes per sample.
    static QByteArray pcm16(std::span<const float> samples);

    // Whether a mono 16-bit WAV of that many samples at that rate keeps every size within 32 bits.
    static bool fitsWav(uint64_t sampleCount, uint32_t sampleRate);

    // The 44-byte header of a mono 16-bit PCM WAV file whose data chunk holds dataBytes bytes.
    // Throws std::length_error when a size does not fit in 32 bits.
    static QByteArray wavHeader(uint64_t dataBytes, uint32_t sampleRate);

    // A whole mono 16-bit PCM WAV file. Throws std::length_error when a size does not fit in 32 bits.
    static QByteArray wav(std::span<const float> samples, uint32_t sampleRate);
};
