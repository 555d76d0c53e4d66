#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MelTestSupport.h"
#include "korvel/mel_spectrogram.h"

using korvel::asr::MelSpecConfig;
using korvel::asr::MelSpectrogramExtractor;
using korvel_test::standard_config;

namespace {

std::string construction_error(const MelSpecConfig& c) {
    try {
        MelSpectrogramExtractor fe(c, nullptr, {});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(MelSpectrogram, DerivedLengthsAndFrameCounts) {
    const MelSpecConfig c = standard_config();
    EXPECT_EQ(korvel::asr::mel_window_samples(c), 400);
    EXPECT_EQ(korvel::asr::mel_hop_samples(c), 160);
    MelSpectrogramExtractor fe(c, nullptr, {});
    EXPECT_EQ(fe.gpu_session(), nullptr);
    EXPECT_EQ(fe.window().size(), 400u);
    EXPECT_EQ(fe.mel_basis().size(), 80u * 257u);
    EXPECT_FLOAT_EQ(fe.config().f_max, 8000.0f) << "f_max 0 means half the sample rate";
    std::vector<float> out;
    int frames = 0;
    const auto x = korvel_test::test_signal(16000);
    fe.compute(x.data(), x.size(), out, frames, true, false);
    EXPECT_EQ(frames, 101);
    EXPECT_EQ(out.size(), 101u * 80u);
    fe.compute(x.data(), 200, out, frames, false, false);  // 200 + 256 end padding < 512
    EXPECT_EQ(frames, 0) << "an uncentred signal shorter than one frame has none";
    EXPECT_TRUE(out.empty());
}

TEST(MelSpectrogram, ConfigurationIsValidated) {
    MelSpecConfig c = standard_config();
    c.n_fft = 400;
    EXPECT_EQ(construction_error(c), "n_fft must be power of 2 for this FE");
    c.n_fft = 1;
    c.window_size = 1.0f / 16000.0f;
    EXPECT_EQ(construction_error(c), "<no error>") << "n_fft 1 passes the power-of-two test";

    struct Case {
        std::function<void(MelSpecConfig&)> change;
        const char* field;
    };
    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {[](MelSpecConfig& m) { m.sample_rate = 0; }, "sample_rate"},
        {[](MelSpecConfig& m) { m.n_fft = 0; }, "n_fft"},
        {[](MelSpecConfig& m) { m.n_mels = 0; }, "n_mels"},
        {[](MelSpecConfig& m) { m.window_size = 0.05f; }, "window_size"},
        {[](MelSpecConfig& m) { m.window_size = nan; }, "window_size"},
        {[](MelSpecConfig& m) { m.window_stride = 0.0f; }, "window_stride"},
        {[](MelSpecConfig& m) { m.window_stride = 1e30f; }, "window_stride"},
        {[](MelSpecConfig& m) { m.preemph = nan; }, "preemph"},
        {[](MelSpecConfig& m) { m.log_guard = std::numeric_limits<float>::infinity(); }, "log_guard"},
        {[](MelSpecConfig& m) { m.f_min = -1.0f; }, "f_min"},
        {[](MelSpecConfig& m) { m.f_min = 9000.0f; }, "f_max"},
    };
    for (const Case& k : cases) {
        MelSpecConfig bad = standard_config();
        k.change(bad);
        EXPECT_EQ(construction_error(bad), std::string("invalid front-end configuration: ") + k.field);
    }
}

TEST(MelSpectrogram, FilterbankFollowsTheHtkFormula) {
    MelSpecConfig c = standard_config(40);
    c.f_min = 0.0f;
    MelSpectrogramExtractor fe(c, nullptr, {});
    auto mel = [](double f) { return 1127.0 * std::log(1.0 + f / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::exp(m / 1127.0) - 1.0); };
    const int bins = 257;
    for (int m = 0; m < 40; ++m) {
        const double step = (mel(8000.0) - mel(0.0)) / 41.0;
        const double l = hz(step * m), centre = hz(step * (m + 1)), r = hz(step * (m + 2));
        for (int k = 0; k < bins; ++k) {
            const double f = k * 16000.0 / 512.0;
            double w = 0;
            if (l <= f && f <= centre)
                w = (f - l) / (centre - l);
            else if (centre <= f && f <= r)
                w = (r - f) / (r - centre);
            EXPECT_NEAR(fe.mel_basis()[m * bins + k], w, 2e-3) << "band " << m << " bin " << k;
        }
    }
    EXPECT_EQ(fe.mel_basis()[0], 0.0f) << "the first edge sits at 0 Hz";
}

TEST(MelSpectrogram, WindowsArePeriodicOrSymmetricHann) {
    MelSpecConfig c = standard_config();
    MelSpectrogramExtractor symmetric(c, nullptr, {});
    EXPECT_FLOAT_EQ(symmetric.window().front(), 0.0f);
    EXPECT_NEAR(symmetric.window().back(), 0.0f, 1e-6);
    c.hann_periodic = true;
    MelSpectrogramExtractor periodic(c, nullptr, {});
    EXPECT_NEAR(periodic.window()[200], 1.0f, 1e-6);
    EXPECT_GT(periodic.window().back(), 0.0f);
}

TEST(MelSpectrogram, FramesMatchTheDefinitionComputedInDouble) {
    for (int n_mels : {80, 128}) {
        for (bool center : {true, false}) {
            MelSpectrogramExtractor fe(standard_config(n_mels), nullptr, {});
            const auto x = korvel_test::test_signal(4000, 7);
            std::vector<float> out;
            int frames = 0;
            fe.compute(x.data(), x.size(), out, frames, center, false);
            int expected_frames = 0;
            const std::vector<double> expected =
                korvel_test::reference_log_mel(fe, x, center, expected_frames);
            ASSERT_EQ(frames, expected_frames);
            for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out[i], expected[i], 2e-3) << "at " << i;
        }
    }
}

TEST(MelSpectrogram, EmptyInputGivesOneFloorFrame) {
    MelSpecConfig c = standard_config();
    MelSpectrogramExtractor fe(c, nullptr, {});
    std::vector<float> out;
    int frames = -1;
    fe.compute(nullptr, 0, out, frames, true, false);
    ASSERT_EQ(frames, 1);
    for (float v : out) EXPECT_FLOAT_EQ(v, std::log(c.log_guard));
    c.mask_invalid_frames = true;
    MelSpectrogramExtractor masked(c, nullptr, {});
    masked.compute(nullptr, 0, out, frames, true, false);
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(MelSpectrogram, MaskingAndNormalisationTouchOnlyValidFrames) {
    MelSpecConfig c = standard_config();
    c.mask_invalid_frames = true;
    MelSpectrogramExtractor masked(c, nullptr, {});
    const auto x = korvel_test::test_signal(16000, 9);
    std::vector<float> out;
    int frames = 0;
    masked.compute(x.data(), x.size(), out, frames, true, false);
    ASSERT_EQ(frames, 101);
    for (int m = 0; m < 80; ++m) EXPECT_EQ(out[100 * 80 + m], 0.0f);
    EXPECT_NE(out[99 * 80], 0.0f);

    c.mask_invalid_frames = false;
    c.normalize = true;
    MelSpectrogramExtractor normalising(c, nullptr, {});
    normalising.compute(x.data(), x.size(), out, frames, true, true);
    for (int m = 0; m < 80; m += 13) {
        double mean = 0, var = 0;
        for (int t = 0; t < 100; ++t) mean += out[t * 80 + m];
        mean /= 100;
        for (int t = 0; t < 100; ++t) var += (out[t * 80 + m] - mean) * (out[t * 80 + m] - mean);
        EXPECT_NEAR(mean, 0.0, 1e-4);
        EXPECT_NEAR(std::sqrt(var / 99), 1.0, 1e-3);
        EXPECT_EQ(out[100 * 80 + m], 0.0f) << "frames from the valid count on are zero";
    }
    std::vector<float> raw;
    normalising.compute(x.data(), x.size(), raw, frames, true, false);
    EXPECT_NE(raw[5], out[5]) << "the caller's flag can turn normalisation off";
}

TEST(MelSpectrogram, SetMelBasisChecksTheShape) {
    MelSpectrogramExtractor fe(standard_config(4), nullptr, {});
    const std::vector<float> before = fe.mel_basis();
    const std::vector<float> wrong(4 * 256, 1.0f);
    try {
        fe.set_mel_basis(wrong.data(), 4, 256);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(
            e.what(),
            "MelSpectrogramExtractor::set_mel_basis: shape mismatch - got (4, 256), expected (4, 257)");
    }
    EXPECT_EQ(fe.mel_basis(), before);
    const std::vector<float> ones(4 * 257, 1.0f);
    fe.set_mel_basis(ones.data(), 4, 257);
    EXPECT_EQ(fe.mel_basis(), ones);
}

TEST(MelSpectrogram, ConcurrentComputesAgree) {
    MelSpectrogramExtractor fe(standard_config(), nullptr, {});
    const auto x = korvel_test::test_signal(8000, 11);
    std::vector<float> expected;
    int frames = 0;
    fe.compute(x.data(), x.size(), expected, frames, true, false);
    std::vector<std::vector<float>> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results)
        threads.emplace_back([&] {
            int f = 0;
            fe.compute(x.data(), x.size(), r, f, true, false);
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
}
