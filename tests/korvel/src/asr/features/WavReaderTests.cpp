#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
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
    // WAVE_FORMAT_EXTENSIBLE: the real tag sits in the sub-format GUID, whose tail names it PCM or float.
    WavBytes& extensible(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t cb_size = 22,
                         uint8_t guid_last = 0x71) {
        std::vector<uint8_t> body;
        auto put16 = [&](uint16_t v) { body.push_back(v & 0xff), body.push_back(v >> 8); };
        auto put32 = [&](uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
        put16(0xFFFE), put16(channels), put32(rate), put32(rate * channels * bits / 8),
            put16(channels * bits / 8), put16(bits), put16(cb_size), put16(bits), put32(0), put16(format);
        const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, guid_last};
        body.insert(body.end(), tail, tail + 14);
        return chunk("fmt ", body);
    }
    WavBytes& data(const std::vector<uint8_t>& body) { return chunk("data", body); }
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
    const std::vector<uint8_t>& bytes() const { return bytes_; }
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

namespace {

std::vector<uint8_t> int24(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values) out.push_back(v & 0xff), out.push_back((v >> 8) & 0xff), out.push_back((v >> 16) & 0xff);
    return out;
}

template <typename T>
std::vector<uint8_t> raw(std::initializer_list<T> values) {
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

}  // namespace

// The layouts the application's import reads are read here too, through the same parser.
TEST(WavReader, EveryLayoutOfTheSharedParserIsRead) {
    korvel_test::TempDir dir;
    struct Case {
        const char* name;
        WavBytes file;
        int rate;
        std::vector<float> mono;
    };
    const Case cases[] = {
        {"pcm16", WavBytes().fmt(1, 1, 16000, 16).pcm16({16384, -32768}), 16000, {0.5f, -1.0f}},
        {"pcm24 stereo", WavBytes().fmt(1, 2, 48000, 24).data(int24({4194304, 4194304, -8388608, 0})), 48000,
         {0.5f, -0.5f}},
        {"pcm32", WavBytes().fmt(1, 1, 8000, 32).data(raw<int32_t>({1073741824, INT32_MIN})), 8000, {0.5f, -1.0f}},
        {"float32", WavBytes().fmt(3, 1, 22050, 32).float32({0.25f, -0.75f}), 22050, {0.25f, -0.75f}},
        {"float64", WavBytes().fmt(3, 1, 16000, 64).data(raw<double>({-0.25, 0.5})), 16000, {-0.25f, 0.5f}},
        {"non-finite floats are silence", WavBytes().fmt(3, 1, 16000, 32).float32({NAN, -INFINITY}), 16000,
         {0.0f, 0.0f}},
        {"extensible pcm16", WavBytes().extensible(1, 1, 44100, 16).pcm16({8192}), 44100, {0.25f}},
        {"extensible pcm24", WavBytes().extensible(1, 1, 96000, 24).data(int24({-4194304})), 96000, {-0.5f}},
        {"extensible float32 stereo", WavBytes().extensible(3, 2, 16000, 32).float32({0.5f, 0.25f}), 16000,
         {0.375f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Read r = read(c.file.write(dir, std::string(c.name) + ".wav"));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.rate, c.rate);
        EXPECT_EQ(r.samples, c.mono);
    }
}

TEST(WavReader, MalformedHeadsAndFilesThatAreNotRegularAreRefused) {
    korvel_test::TempDir dir;
    std::vector<uint8_t> cut_fmt = WavBytes().fmt(1, 1, 16000, 16).pcm16({1}).bytes();
    cut_fmt.resize(30);  // the file ends inside the format chunk
    korvel_test::write_file_bytes(dir.file("cut.wav"), cut_fmt);
    WavBytes bad_align = WavBytes().fmt(1, 2, 16000, 16);
    std::vector<uint8_t> misaligned = bad_align.pcm16({1, 2}).bytes();
    misaligned[32] = 3;  // block align 3 for two 16-bit channels
    korvel_test::write_file_bytes(dir.file("align.wav"), misaligned);
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string cases[] = {
        dir.file("cut.wav"),
        dir.file("align.wav"),
        WavBytes().fmt(1, 0, 16000, 16).pcm16({1}).write(dir, "nochannels.wav"),
        WavBytes().fmt(1, 1, 0, 16).pcm16({1}).write(dir, "norate.wav"),
        WavBytes().fmt(1, 1, 16000, 8).data({1, 2}).write(dir, "pcm8.wav"),
        WavBytes().extensible(1, 1, 16000, 16, 10).pcm16({1}).write(dir, "shortcb.wav"),
        WavBytes().extensible(1, 1, 16000, 16, 22, 0x72).pcm16({1}).write(dir, "foreignguid.wav"),
        WavBytes().extensible(2, 1, 16000, 16).pcm16({1}).write(dir, "extadpcm.wav"),
        fifo,        // refused at once instead of waiting for a writer
        dir.file(""),  // the folder itself
    };
    for (const std::string& path : cases) {
        const Read r = read(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.samples, std::vector<float>{-7.0f}) << path;
        EXPECT_EQ(r.rate, -1) << path;
    }
}
