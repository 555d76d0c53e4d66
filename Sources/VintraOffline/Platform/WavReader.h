#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

// Reads WAV files for import and for the player's duration, through the parser the engines use
// (korvel/wav_format.h): integer PCM of 16, 24 or 32 bits and IEEE float of 32 or 64 bits (plain or
// WAVE_FORMAT_EXTENSIBLE), any number of channels, at a rate that Platform/AudioFileRate.h accepts.
// Everything is checked against the bytes that are really there; bad input throws
// CaptureError("capture.invalidAudio").
struct WavReader {
    struct Format {
        uint16_t channels = 0;
        uint32_t sampleRate = 0;
        uint16_t bitsPerSample = 0;
        bool isFloat = false;
        uint16_t blockAlign = 0;
        uint64_t dataOffset = 0;  // where the samples begin in the file
        uint64_t dataBytes = 0;   // whole frames only, limited to what the file holds
        bool cutShort = false;    // the header states more data than the file holds

        uint64_t frames() const { return blockAlign ? dataBytes / blockAlign : 0; }
        double duration() const { return sampleRate ? static_cast<double>(frames()) / sampleRate : 0; }
    };

    struct Audio {
        uint32_t sampleRate = 0;
        uint16_t channels = 0;
        std::vector<float> mono;  // the channels averaged
    };

    // The format from the start of a file (at least up to the data chunk's header) and the file's full
    // size, which bounds the data chunk.
    static Format readFormat(const QByteArray& head, uint64_t fileSize);

    // The channels of `frames` whole frames at `data` averaged to mono (a block of a streamed import).
    static std::vector<float> decodeFrames(const char* data, uint64_t frames, const Format& format);

    // Decodes a whole file.
    static Audio decode(const QByteArray& file);

    // Reads and decodes the file at `path`, refusing files larger than maxBytes and what is not a regular
    // file (see openAudioFile).
    static Audio decodeFile(const QString& path, qint64 maxBytes);
};
