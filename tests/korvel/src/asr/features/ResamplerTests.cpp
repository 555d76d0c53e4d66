#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "korvel/resampler.h"

using korvel::audio::AudioResampler;
using korvel::audio::Pcm16Resampler;
using korvel::audio::resample_audio;

namespace {

std::vector<float> sine(size_t n, double hz, int rate, double amplitude = 0.5) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return x;
}

template <typename E>
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(Resampler, RatesAreValidatedInputFirst) {
    EXPECT_TRUE(korvel::audio::supported_input_sample_rate(8000));
    EXPECT_TRUE(korvel::audio::supported_input_sample_rate(96000));
    for (int rate : {7999, 96001, 0}) {
        EXPECT_FALSE(korvel::audio::supported_input_sample_rate(rate));
        EXPECT_EQ(error_of<std::invalid_argument>([&] { AudioResampler r(rate, 0); }),
                  "input sample rate must be between 8000 and 96000 Hz");
    }
    EXPECT_EQ(error_of<std::invalid_argument>([] { AudioResampler r(16000, 0); }),
              "output sample rate must be positive");
    EXPECT_EQ(error_of<std::invalid_argument>([] { AudioResampler r(16000, -8000); }),
              "output sample rate must be positive");
}

TEST(Resampler, PhaseTablesOfCommonRates) {
    AudioResampler down(48000, 16000);
    EXPECT_EQ(down.phase_count(), 1u);
    EXPECT_TRUE(down.exact_phases());
    AudioResampler cd(44100, 16000);
    EXPECT_EQ(cd.phase_count(), 160u);
    EXPECT_TRUE(cd.exact_phases());
    AudioResampler odd(44100, 16001);
    EXPECT_EQ(odd.phase_count(), 2048u);
    EXPECT_FALSE(odd.exact_phases());
}

TEST(Resampler, EqualRatesPassThrough) {
    AudioResampler same(16000, 16000);
    const std::vector<float> x{0.1f, -0.2f, 0.3f};
    std::vector<float> out;
    same.process(x.data(), x.size(), &out);
    EXPECT_EQ(out, x);
    same.finish(&out);
    EXPECT_EQ(out, x);
}

TEST(Resampler, OutputCountsFollowTheRateRatio) {
    struct Case {
        int in, out;
        size_t n, expected;
    };
    for (const Case& c :
         {Case{48000, 16000, 48000, 16000}, Case{44100, 16000, 44100, 16000}, Case{8000, 16000, 8000, 16000},
          Case{16000, 8000, 3, 2}, Case{22050, 16000, 1, 1}}) {
        const std::vector<float> x = sine(c.n, 440, c.in);
        EXPECT_EQ(resample_audio(x.data(), x.size(), c.in, c.out).size(), c.expected)
            << c.in << "->" << c.out;
    }
    EXPECT_TRUE(resample_audio(nullptr, 0, 16000, 8000).empty());
}

TEST(Resampler, UpsamplingHoldsBackItsLookAheadUntilFinish) {
    AudioResampler up(8000, 16000);
    const std::vector<float> x = sine(8000, 300, 8000);
    std::vector<float> out;
    up.process(x.data(), x.size(), &out);
    EXPECT_LT(out.size(), 16000u);
    EXPECT_GT(out.size(), 15900u);
    up.finish(&out);
    EXPECT_EQ(out.size(), 16000u);
    up.finish(&out);
    EXPECT_EQ(out.size(), 16000u) << "a second finish appends nothing";
    EXPECT_EQ(error_of<std::logic_error>([&] { up.process(x.data(), 1, &out); }),
              "cannot append audio after resampler finish");
}

TEST(Resampler, StreamingInAnyChunksEqualsOneShot) {
    for (auto [in, out_rate] : {std::pair{48000, 16000}, {44100, 16000}, {8000, 16000}}) {
        const std::vector<float> x = sine(static_cast<size_t>(in) / 2, 523, in);
        const std::vector<float> whole = resample_audio(x.data(), x.size(), in, out_rate);
        AudioResampler streaming(in, out_rate);
        std::vector<float> pieces;
        size_t fed = 0, step = 1;
        while (fed < x.size()) {
            const size_t n = std::min(step, x.size() - fed);
            streaming.process(x.data() + fed, n, &pieces);
            fed += n;
            step = step * 3 % 997 + 1;
        }
        streaming.finish(&pieces);
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) ASSERT_FLOAT_EQ(pieces[i], whole[i]) << in << " at " << i;
    }
}

TEST(Resampler, PassbandToneKeepsItsShape) {
    // A 1 kHz tone at 48 kHz resampled to 16 kHz is the same tone sampled at 16 kHz, away from the edges.
    const std::vector<float> x = sine(48000, 1000, 48000);
    const std::vector<float> y = resample_audio(x.data(), x.size(), 48000, 16000);
    const std::vector<float> expected = sine(16000, 1000, 16000);
    for (size_t i = 100; i < 15900; ++i) ASSERT_NEAR(y[i], expected[i], 2e-3) << i;
    // A 12 kHz tone, beyond the output Nyquist frequency, must not alias into the band.
    const std::vector<float> high = sine(48000, 12000, 48000);
    const std::vector<float> z = resample_audio(high.data(), high.size(), 48000, 16000);
    double energy = 0;
    for (size_t i = 100; i < 15900; ++i) energy += z[i] * z[i];
    EXPECT_LT(std::sqrt(energy / 15800), 0.01);
}

TEST(Resampler, NullArgumentsAreRefused) {
    AudioResampler r(16000, 8000);
    std::vector<float> out;
    const float x[2] = {0, 0};
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.process(x, 2, nullptr); }),
              "resampler output must not be null");
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.finish(nullptr); }),
              "resampler output must not be null");
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.process(nullptr, 2, &out); }),
              "resampler input must not be null");
    EXPECT_NO_THROW(r.process(nullptr, 0, &out));
}

TEST(Pcm16Resampler, ConvertsAndClampsSymmetrically) {
    Pcm16Resampler same(16000, 16000);
    const std::vector<uint8_t> pcm{0x00, 0x40, 0x00, 0xc0,
                                   0xff, 0x7f, 0x00, 0x80};  // 16384, -16384, 32767, -32768
    std::vector<uint8_t> out;
    same.process(pcm.data(), pcm.size(), &out);
    same.finish(&out);
    ASSERT_EQ(out.size(), 8u);
    auto value = [&](size_t i) { return static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)); };
    EXPECT_EQ(value(0), 16384);  // 0.5 * 32767 = 16383.5, ties to even
    EXPECT_EQ(value(1), -16384);
    EXPECT_EQ(value(2), 32766);  // 32767 / 32768 * 32767
    EXPECT_EQ(value(3), -32767) << "-1.0 becomes -32767, never -32768";
}

TEST(Pcm16Resampler, ChunkRules) {
    Pcm16Resampler r(48000, 16000);
    std::vector<uint8_t> out;
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.process(three, 3, &out); }),
              "signed 16-bit PCM chunk has an odd byte count");
    EXPECT_NO_THROW(r.process(nullptr, 0, &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.process(nullptr, 2, &out); }),
              "PCM resampler input must not be null");
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.process(three, 2, nullptr); }),
              "PCM resampler output must not be null");
    EXPECT_EQ(error_of<std::invalid_argument>([&] { r.finish(nullptr); }),
              "PCM resampler output must not be null");

    std::vector<uint8_t> loud(4800 * 2);
    for (size_t i = 0; i < 4800; ++i) loud[2 * i + 1] = 0x7f;  // near full scale
    r.process(loud.data(), loud.size(), &out);
    r.finish(&out);
    EXPECT_EQ(out.size(), 1600u * 2);
}

TEST(Pcm16Resampler, FullScaleFloatMapsTo32767) {
    // Through the float path: 1.0 and -1.0 after resampling of a constant signal.
    Pcm16Resampler r(8000, 16000);
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 200; ++i) pcm.push_back(0x00), pcm.push_back(0x80);  // -32768 = -1.0
    std::vector<uint8_t> out;
    r.process(pcm.data(), pcm.size(), &out);
    r.finish(&out);
    ASSERT_EQ(out.size(), 800u);
    for (size_t i = 0; i < 400; ++i)
        EXPECT_EQ(static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8)), -32767) << i;
}
