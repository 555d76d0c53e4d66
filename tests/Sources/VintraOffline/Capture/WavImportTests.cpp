#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "Capture/SincResampler.h"
#include "Platform/CaptureError.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

void putU16(QByteArray& b, uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void putU32(QByteArray& b, uint32_t v) {
    putU16(b, uint16_t(v & 0xFFFF));
    putU16(b, uint16_t(v >> 16));
}

// A WAV file built by hand: format tag, channels, rate, bits, the raw data, and optional extra chunks
// before the data.
QByteArray makeWav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const QByteArray& data,
                   const QByteArray& extraChunks = {}, bool extensible = false) {
    QByteArray fmt;
    putU16(fmt, extensible ? 0xFFFE : tag);
    putU16(fmt, channels);
    putU32(fmt, rate);
    putU32(fmt, rate * channels * bits / 8);
    putU16(fmt, uint16_t(channels * bits / 8));
    putU16(fmt, bits);
    if (extensible) {
        putU16(fmt, 22);
        putU16(fmt, bits);
        putU32(fmt, 0);
        putU16(fmt, tag);
        fmt.append(QByteArray::fromHex("000000001000800000aa00389b71"));
    }
    QByteArray out("RIFF");
    QByteArray body("WAVE");
    body += "fmt ";
    putU32(body, uint32_t(fmt.size()));
    body += fmt;
    body += extraChunks;
    body += "data";
    putU32(body, uint32_t(data.size()));
    body += data;
    putU32(out, uint32_t(body.size()));
    return out + body;
}

template <typename T>
QByteArray raw(std::initializer_list<T> values) {
    QByteArray b;
    for (T v : values) b.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return b;
}

QByteArray int24(std::initializer_list<int32_t> values) {
    QByteArray b;
    for (int32_t v : values) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
        b.append(char((v >> 16) & 0xFF));
    }
    return b;
}

TEST(WavReader, DecodesEverySupportedLayoutToMono) {
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<float> mono;
    };
    const QByteArray list =
        QByteArray("LIST") + raw<uint32_t>({3}) + QByteArray("abc\0", 4);  // odd size, padded
    const Case cases[] = {
        {"pcm16 stereo",
         makeWav(1, 2, 44100, 16, raw<int16_t>({16384, -16384, 32767, 32767})),
         {0.0f, 32767.0f / 32768}},
        {"pcm24 mono", makeWav(1, 1, 48000, 24, int24({4194304, -8388608})), {0.5f, -1.0f}},
        {"pcm32 mono", makeWav(1, 1, 8000, 32, raw<int32_t>({1073741824, INT32_MIN})), {0.5f, -1.0f}},
        {"float32 three channels", makeWav(3, 3, 16000, 32, raw<float>({0.3f, 0.3f, 0.3f})), {0.3f}},
        {"float64 mono", makeWav(3, 1, 22050, 64, raw<double>({-0.25, 0.75})), {-0.25f, 0.75f}},
        {"extensible pcm16", makeWav(1, 1, 16000, 16, raw<int16_t>({-32768}), {}, true), {-1.0f}},
        {"chunk before data", makeWav(1, 1, 16000, 16, raw<int16_t>({8192}), list), {0.25f}},
        {"non-finite floats read as silence",
         makeWav(3, 1, 16000, 32, raw<float>({NAN, INFINITY})),
         {0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WavReader::Audio audio = WavReader::decode(c.file);
        ASSERT_EQ(audio.mono.size(), c.mono.size());
        for (size_t i = 0; i < c.mono.size(); ++i) EXPECT_NEAR(audio.mono[i], c.mono[i], 1e-6);
    }
}

TEST(WavReader, ATruncatedDataChunkYieldsTheWholeFramesPresent) {
    QByteArray file = makeWav(1, 2, 16000, 16, raw<int16_t>({100, 100, 200, 200, 300, 300}));
    file.chop(3);  // one and a half frames lost
    const auto format = WavReader::readFormat(file, uint64_t(file.size()));
    EXPECT_EQ(format.frames(), 2u);
    EXPECT_EQ(WavReader::decode(file).mono.size(), 2u);
}

TEST(WavReader, BadFilesAreRefusedWithTheInvalidAudioKey) {
    const QByteArray good = makeWav(1, 1, 16000, 16, raw<int16_t>({1, 2}));
    QByteArray noData = good.left(36);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray zeroRate = makeWav(1, 1, 0, 16, raw<int16_t>({1}));
    QByteArray zeroChannels = makeWav(1, 0, 16000, 16, raw<int16_t>({1}));
    QByteArray badAlign = good;
    badAlign[32] = 7;
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("RIFF"),
        badMagic,
        noData,
        zeroRate,
        zeroChannels,
        badAlign,
        makeWav(1, 1, 16000, 8, QByteArray(4, 0)),   // 8-bit PCM
        makeWav(2, 1, 16000, 4, QByteArray(4, 0)),   // ADPCM
        makeWav(3, 1, 16000, 16, QByteArray(4, 0)),  // 16-bit float does not exist
    };
    int i = 0;
    for (const QByteArray& bad : cases) {
        SCOPED_TRACE(i++);
        try {
            WavReader::decode(bad);
            ADD_FAILURE() << "accepted";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("capture.invalidAudio"));
        }
    }
}

// A rate stands for the file's length once converted: a 1 Hz header makes hours of a few kilobytes.
TEST(WavReader, OnlyRatesOfRealRecordingsAreAccepted) {
    const QByteArray data = raw<int16_t>({1, 2, 3, 4});
    for (uint32_t rate : {1u, 7999u, 384001u, 2147483647u, 4294967295u}) {
        SCOPED_TRACE(rate);
        const QByteArray file = makeWav(1, 1, rate, 16, data);
        try {
            WavReader::readFormat(file, uint64_t(file.size()));
            ADD_FAILURE() << "accepted";
        } catch (const CaptureError& e) {
            EXPECT_EQ(e.key(), QStringLiteral("capture.invalidAudio"));
        }
    }
    for (uint32_t rate : {8000u, 384000u}) {
        SCOPED_TRACE(rate);
        const QByteArray file = makeWav(1, 1, rate, 16, data);
        EXPECT_EQ(WavReader::readFormat(file, uint64_t(file.size())).sampleRate, rate);
    }
}

TEST(WavReader, FilesAboveTheBoundAreRefused) {
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("a.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(PCMEncoder::wav(std::vector<float>(1000, 0.1f), 16000));
    f.close();
    EXPECT_EQ(WavReader::decodeFile(path, 1 << 20).mono.size(), 1000u);
    EXPECT_THROW(WavReader::decodeFile(path, 100), CaptureError);
    EXPECT_THROW(WavReader::decodeFile(temp.filePath(QStringLiteral("missing.wav")), 1 << 20), CaptureError);
    // Refused at once, without waiting for a writer.
    const QString fifo = temp.filePath(QStringLiteral("fifo.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(WavReader::decodeFile(fifo, 1 << 20), CaptureError);
    EXPECT_THROW(WavReader::decodeFile(temp.path(), 1 << 20), CaptureError);
}

std::vector<float> tone(double hz, uint32_t rate, double seconds, double amplitude = 0.5) {
    std::vector<float> v(size_t(seconds * rate));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return v;
}

double rms(const std::vector<float>& v, size_t skip) {
    double s = 0;
    for (size_t i = skip; i < v.size() - skip; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(v.size() - 2 * skip));
}

// Correlation with a reference tone at 16 kHz: close to 1 when the output is that tone.
double matchesTone(const std::vector<float>& out, double hz, double amplitude, size_t skip) {
    const std::vector<float> ref = tone(hz, 16000, double(out.size()) / 16000, amplitude);
    double num = 0, a = 0, b = 0;
    for (size_t i = skip; i < out.size() - skip; ++i) {
        num += double(out[i]) * ref[i];
        a += double(out[i]) * out[i];
        b += double(ref[i]) * ref[i];
    }
    return num / std::sqrt(a * b);
}

TEST(SincResampler, ConvertsCommonRatesTo16kHzKeepingInBandTones) {
    const SincResampler resampler;
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u, 44101u}) {
        SCOPED_TRACE(rate);
        const auto in = tone(1000, rate, 1.0);
        const auto out = resampler.resample(in, rate, 16000);
        EXPECT_EQ(out.size(), size_t(uint64_t(in.size()) * 16000 / rate));
        EXPECT_NEAR(rms(out, 400), 0.5 / std::sqrt(2.0), 0.005);
        EXPECT_GT(matchesTone(out, 1000, 0.5, 400), 0.999);
    }
}

TEST(SincResampler, RemovesWhatLiesAboveTheNewNyquistFrequency) {
    const SincResampler resampler;
    const auto out = resampler.resample(tone(10000, 48000, 1.0), 48000, 16000);
    EXPECT_LT(rms(out, 400), 0.003);  // a 10 kHz tone would alias to 6 kHz
}

TEST(SincResampler, SameRateIsACopyAndZeroRatesAreRefused) {
    const SincResampler resampler;
    const std::vector<float> in{0.1f, 0.2f};
    EXPECT_EQ(resampler.resample(in, 16000, 16000), in);
    EXPECT_TRUE(resampler.resample({}, 44100, 16000).empty());
    EXPECT_THROW(resampler.resample(in, 0, 16000), std::invalid_argument);
}

}  // namespace
