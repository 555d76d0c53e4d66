// Seeded random weights, scaled so that every generated network stays finite.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace korvel::testmodels {

class WeightSource {
  public:
    explicit WeightSource(uint64_t seed) : rng_(seed) {}

    // Uniform in [-scale, scale].
    std::vector<float> uniform(int64_t n, float scale);
    // A projection of fan_in inputs: uniform with a 1/sqrt(fan_in) bound keeps activations O(1).
    std::vector<float> projection(int64_t n, int64_t fan_in);
    // Norm gains near 1.
    std::vector<float> gains(int64_t n);
    // Batch-norm variances in [0.5, 1.5].
    std::vector<float> variances(int64_t n);
    std::vector<float> zeros(int64_t n) const { return std::vector<float>(static_cast<size_t>(n), 0.0f); }

  private:
    std::mt19937_64 rng_;
};

}  // namespace korvel::testmodels
