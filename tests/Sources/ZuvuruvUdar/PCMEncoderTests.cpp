// ctest-label: capture
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

uint32_t u32At(const QByteArray& b, int at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

TEST(PCMEncoder, SampleConversionClampsScalesAndRoundsHalfAwayFromZero) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f, 32767},
        {-1.0f, -32767},
        {2.5f, 32767},
        {-7.0f, -32767},
        {0.5f, 16384},    // 16383.5 rounds away from zero
        {-0.5f, -16384},  // -16383.5 likewise
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32767},
        {std::nanf(""), 0},
        {1.0f / 32767.0f, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(PCMEncoder::sample(c.in), c.out) << c.in;
}

TEST(PCMEncoder, Pcm16IsLittleEndianTwoBytesPerSample) {
    const std::vector<float> samples{1.0f, -1.0f, 0.0f};
    const QByteArray pcm = PCMEncoder::pcm16(samples);
    EXPECT_EQ(pcm, QByteArray::fromHex("ff7f0180"
                                       "0000"));
}

TEST(PCMEncoder, WavHeaderIsTheExact44ByteMonoPcmHeader) {
    const std::vector<float> samples{0.25f, -0.25f};
    const QByteArray wav = PCMEncoder::wav(samples, 16000);
    const QByteArray expected = QByteArray::fromHex(
        "52494646"
        "28000000"
        "57415645"  // "RIFF", 36 + 4, "WAVE"
        "666d7420"
        "10000000"
        "0100"
        "0100"  // "fmt ", 16, PCM, mono
        "803e0000"
        "007d0000"
        "0200"
        "1000"  // 16000, 32000, block 2, 16 bits
        "64617461"
        "04000000"  // "data", 4
        "0020"
        "00e0");  // 8192, -8192
    EXPECT_EQ(wav, expected);
}

TEST(PCMEncoder, SmokeTestRecordingOf1920000SamplesIs3840044Bytes) {
    const std::vector<float> silence(1'920'000, 0.0f);
    const QByteArray wav = PCMEncoder::wav(silence, 16000);
    ASSERT_EQ(wav.size(), 3'840'044);
    EXPECT_EQ(u32At(wav, 4), 36u + 3'840'000u);
    EXPECT_EQ(u32At(wav, 40), 3'840'000u);
}

TEST(PCMEncoder, SizesBeyond32BitsAreRefusedNotWrapped) {
    const uint64_t largestData = 0xFFFFFFFFull - 36;
    EXPECT_EQ(u32At(PCMEncoder::wavHeader(largestData, 16000), 4), 0xFFFFFFFFu);
    EXPECT_THROW(PCMEncoder::wavHeader(largestData + 1, 16000), std::length_error);
    EXPECT_NO_THROW(PCMEncoder::wavHeader(0, 0x7FFFFFFFu));
    EXPECT_THROW(PCMEncoder::wavHeader(0, 0x80000000u), std::length_error);

    EXPECT_TRUE(PCMEncoder::fitsWav(largestData / 2, 16000));
    EXPECT_FALSE(PCMEncoder::fitsWav(largestData / 2 + 1, 16000));
    EXPECT_FALSE(PCMEncoder::fitsWav(0, 0x80000000u));
    // A count whose doubling would wrap to a small number must not pass.
    EXPECT_FALSE(PCMEncoder::fitsWav(0x8000000000000010ull, 16000));
}

}  // namespace
