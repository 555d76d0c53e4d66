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
