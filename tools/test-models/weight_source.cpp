#include "weight_source.h"

#include <cmath>

namespace korvel::testmodels {

std::vector<float> WeightSource::uniform(int64_t n, float scale) {
    // Drawn by hand from the 64-bit engine: the standard distributions are not reproducible across
    // library implementations, and the files must be identical for one seed everywhere.
    std::vector<float> out(static_cast<size_t>(n));
    for (auto& v : out) {
        const double u = static_cast<double>(rng_() >> 11) * (1.0 / 9007199254740992.0);
        v = static_cast<float>((2.0 * u - 1.0) * scale);
    }
    return out;
}

std::vector<float> WeightSource::projection(int64_t n, int64_t fan_in) {
    return uniform(n, 1.0f / std::sqrt(static_cast<float>(fan_in > 0 ? fan_in : 1)));
}

std::vector<float> WeightSource::gains(int64_t n) {
    std::vector<float> out = uniform(n, 0.1f);
    for (auto& v : out) v += 1.0f;
    return out;
}

std::vector<float> WeightSource::variances(int64_t n) {
    std::vector<float> out = uniform(n, 0.5f);
    for (auto& v : out) v += 1.0f;
    return out;
}

}  // namespace korvel::testmodels
