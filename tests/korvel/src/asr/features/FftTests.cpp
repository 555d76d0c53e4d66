#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <stdexcept>
#include <vector>

#include "asr/features/fft.h"

TEST(Fft, MatchesANaiveDftForEveryPowerOfTwo) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int n = 1; n <= 1024; n *= 2) {
        std::vector<std::complex<float>> data(n);
        for (auto& v : data) v = {dist(rng), dist(rng)};
        std::vector<std::complex<double>> expected(n);
        for (int k = 0; k < n; ++k) {
            std::complex<double> acc = 0;
            for (int j = 0; j < n; ++j)
                acc += std::complex<double>(data[j]) * std::polar(1.0, -2.0 * M_PI * k * j / n);
            expected[k] = acc;
        }
        korvel::asr::FftPlan(n).forward(data.data());
        for (int k = 0; k < n; ++k) {
            EXPECT_NEAR(data[k].real(), expected[k].real(), 1e-4 * std::sqrt(n)) << "n=" << n << " k=" << k;
            EXPECT_NEAR(data[k].imag(), expected[k].imag(), 1e-4 * std::sqrt(n)) << "n=" << n << " k=" << k;
        }
    }
}

TEST(Fft, RefusesOtherSizes) {
    for (int n : {0, 3, 400, -8}) EXPECT_THROW(korvel::asr::FftPlan plan(n), std::invalid_argument) << n;
}

// The spectrogram runs eight frames per call through forward_lanes; each lane must be the same bits as
// forward() on that frame alone, or features would depend on a frame's position in its group of eight.
TEST(Fft, LanesGiveTheBitsOfOneTransformEach) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    constexpr int lanes = korvel::asr::FftPlan::kLanes;
    for (int n = 1; n <= 1024; n *= 2) {
        const korvel::asr::FftPlan plan(n);
        std::vector<std::vector<std::complex<float>>> one(lanes, std::vector<std::complex<float>>(n));
        std::vector<float> re(size_t(n) * lanes), im(re.size());
        for (int l = 0; l < lanes; ++l) {
            for (int j = 0; j < n; ++j) {
                // Lane 3 is silent and lane 5 real-only, as the padding frames and real audio are.
                const float a = l == 3 ? 0.0f : dist(rng), b = l == 3 || l == 5 ? 0.0f : dist(rng);
                one[l][j] = {a, b};
                re[size_t(j) * lanes + l] = a;
                im[size_t(j) * lanes + l] = b;
            }
            plan.forward(one[l].data());
        }
        plan.forward_lanes(re.data(), im.data());
        for (int l = 0; l < lanes; ++l) {
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(re[size_t(k) * lanes + l], one[l][k].real()) << "n=" << n << " lane " << l << " k=" << k;
                ASSERT_EQ(im[size_t(k) * lanes + l], one[l][k].imag()) << "n=" << n << " lane " << l << " k=" << k;
            }
        }
    }
}
