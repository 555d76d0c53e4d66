#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gguf/GgufFixture.h"
#include "korvel/wav_reader.h"

using korvel::asr::read_wav_mono_16k;

namespace {

// Builds RIFF/WAVE bytes chunk by chunk.
class WavBytes {
  public:
    WavBytes() { append("RIFF"), u32(0), append("WAVE"); }

    WavBytes& chunk(const std::string& id, const std::vector<uint8_t>& body, bool pad = true) {
        append(id);
        u32(static_cast<uint32_t>(body.size()));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        if (pad && body.size() % 2 == 1) bytes_.push_back(0);
        return *this;
    }
    WavBytes& fmt(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
        std::vector<uint8_t> body;
        auto put16 = [&](uint16_t v) { body.push_back(v & 0xff), body.push_back(v >> 8); };
        auto put32 = [&](uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
        put16(format), put16(channels), put32(rate), put32(rate * channels * bits / 8),
            put16(channels * bits / 8), put16(bits);
        body.resize(body.size() + extra, 0);
        return chunk("fmt ", body);
    }
    WavBytes& pcm16(const std::vector<int16_t>& values) {
        std::vector<uint8_t> body;
        for (int16_t v : values)
            body.push_back(static_cast<uint16_t>(v) & 0xff), body.push_back(static_cast<uint16_t>(v) >> 8);
        return chunk("data", body);
    }
    WavBytes& float32(const std::vector<float>& values) {
        std::vector<uint8_t> body(values.size() * 4);
        std::memcpy(body.data(), values.data(), body.size());
        return chunk("data", body);
    }
    // A data chunk header that claims more bytes than follow.
    WavBytes& lying_data(uint32_t claimed, const std::vector<int16_t>& values) {
        append("data");
        u32(claimed);
        for (int16_t v : values)
            bytes_.push_back(static_cast<uint16_t>(v) & 0xff),
                bytes_.push_back(static_cast<uint16_t>(v) >> 8);
        return *this;
    }
    std::string write(const korvel_test::TempDir& dir, const std::string& name) const {
        const std::string path = dir.file(name);
        korvel_test::write_file_bytes(path, bytes_);
        return path;
    }

  private:
    void append(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.push_back((v >> (8 * i)) & 0xff);
    }
    std::vector<uint8_t> bytes_;
};

struct Read {
    bool ok;
    std::vector<float> samples;
    int rate;
};

Read read(const std::string& path) {
    Read r{false, {-7.0f}, -1};
    r.ok = read_wav_mono_16k(path, r.samples, r.rate);
    return r;
}

}  // namespace

TEST(WavReader, StereoPcmIsAveragedWithIntegerDivision) {
    korvel_test::TempDir dir;
    const Read r =
        read(WavBytes().fmt(1, 2, 44100, 16).pcm16({3, -2, 3, 2, -32768, -32768}).write(dir, "s.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rate, 44100) << "the rate is reported, not converted";
    EXPECT_EQ(r.samples, (std::vector<float>{0.0f, 2.0f / 32768.0f, -1.0f}));
}

TEST(WavReader, OtherChunksAndALongFmtChunkAreSkipped) {
    korvel_test::TempDir dir;
    const Read r = read(WavBytes()
                            .chunk("LIST", {'a', 'b', 'c'})  // odd size, padded to even
                            .fmt(1, 1, 16000, 16, 2)
                            .chunk("junk", {1, 2, 3, 4})
                            .pcm16({16384, -16384})
                            .write(dir, "l.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavReader, FloatSamplesAreAveraged) {
    korvel_test::TempDir dir;
    const Read r =
        read(WavBytes().fmt(3, 2, 8000, 32).float32({0.5f, 0.25f, -1.0f, 1.0f}).write(dir, "f.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples, (std::vector<float>{0.375f, 0.0f}));
}

TEST(WavReader, FmtWithoutDataReadsAsEmpty) {
    korvel_test::TempDir dir;
    const Read r = read(WavBytes().fmt(1, 1, 22050, 16).write(dir, "n.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rate, 22050);
    EXPECT_TRUE(r.samples.empty());
    const Read partial = read(WavBytes().fmt(1, 2, 16000, 16).pcm16({5}).write(dir, "p.wav"));
    ASSERT_TRUE(partial.ok);
    EXPECT_TRUE(partial.samples.empty()) << "less than one full frame";
}

TEST(WavReader, DataSizeIsNeverTrustedBeyondTheFile) {
    korvel_test::TempDir dir;
    const Read r =
        read(WavBytes().fmt(1, 1, 16000, 16).lying_data(0x7ffffff0u, {100, 200, 300}).write(dir, "big.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.samples.size(), 3u);
}

TEST(WavReader, RefusalsLeaveTheOutputsUntouched) {
    korvel_test::TempDir dir;
    const std::string not_riff = dir.file("x.wav");
    korvel_test::write_file_bytes(not_riff, {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    std::vector<uint8_t> short_fmt_body(14, 0);
    const std::string cases[] = {
        dir.file("missing.wav"),
        not_riff,
        WavBytes().fmt(1, 1, 16000, 24).pcm16({1, 2, 3}).write(dir, "24.wav"),
        WavBytes().fmt(3, 1, 16000, 64).pcm16({1, 2, 3, 4}).write(dir, "f64.wav"),
        WavBytes().fmt(2, 1, 16000, 16).pcm16({1}).write(dir, "adpcm.wav"),
        WavBytes().pcm16({1, 2}).write(dir, "nofmt.wav"),
        WavBytes().chunk("fmt ", short_fmt_body).pcm16({1}).write(dir, "shortfmt.wav"),
    };
    for (const std::string& path : cases) {
        const Read r = read(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.samples, std::vector<float>{-7.0f}) << path;
        EXPECT_EQ(r.rate, -1) << path;
    }
}
