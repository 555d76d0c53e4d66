#include "Capture/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

constexpr int kResolution = 512;
constexpr double kGuardBand = 0.95;  // cut-off as a share of the lower Nyquist frequency

double besselI0(double x) {
    double sum = 1, term = 1;
    const double q = x * x / 4;
    for (int k = 1; k < 64; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

SincResampler::SincResampler(int zeroCrossings, double kaiserBeta) : zeroCrossings_(zeroCrossings) {
    const int n = zeroCrossings * kResolution;
    table_.resize(static_cast<size_t>(n) + 2, 0.0f);
    const double norm = besselI0(kaiserBeta);
    for (int i = 0; i <= n; ++i) {
        const double x = static_cast<double>(i) / kResolution;
        const double r = x / zeroCrossings;
        const double window = besselI0(kaiserBeta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
        const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
        table_[static_cast<size_t>(i)] = static_cast<float>(sinc * window);
    }
}

double SincResampler::kernel(double x) const {
    const double pos = std::fabs(x) * kResolution;
    const auto i = static_cast<size_t>(pos);
    if (i >= table_.size() - 1) return 0;
    const double frac = pos - static_cast<double>(i);
    return table_[i] + (table_[i + 1] - table_[i]) * frac;
}

std::vector<float> SincResampler::resample(std::span<const float> input, uint32_t fromRate,
                                           uint32_t toRate) const {
    if (fromRate == 0 || toRate == 0) throw std::invalid_argument("sample rates must be positive");
    if (fromRate == toRate) return {input.begin(), input.end()};
    const double cutoff = std::min(1.0, static_cast<double>(toRate) / fromRate) * kGuardBand;
    const double halfWidth = zeroCrossings_ / cutoff;  // in input samples
    const uint64_t outCount = static_cast<uint64_t>(input.size()) * toRate / fromRate;
    const auto n = static_cast<int64_t>(input.size());
    std::vector<float> out(static_cast<size_t>(outCount));
    for (uint64_t j = 0; j < outCount; ++j) {
        // The output sample's position on the input's time line, kept exact in integers.
        const uint64_t scaled = j * fromRate;
        const auto whole = static_cast<int64_t>(scaled / toRate);
        const double centre = static_cast<double>(whole) + static_cast<double>(scaled % toRate) / toRate;
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - halfWidth)));
        const int64_t last = std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(centre + halfWidth)));
        double sum = 0;
        for (int64_t k = first; k <= last; ++k)
            sum += input[static_cast<size_t>(k)] * kernel((centre - static_cast<double>(k)) * cutoff);
        out[static_cast<size_t>(j)] = static_cast<float>(sum * cutoff);
    }
    return out;
}

SincResampler::Stream::Stream(const SincResampler& resampler, uint32_t fromRate, uint32_t toRate)
    : resampler_(resampler), fromRate_(fromRate), toRate_(toRate) {
    if (fromRate == 0 || toRate == 0) throw std::invalid_argument("sample rates must be positive");
    cutoff_ = std::min(1.0, static_cast<double>(toRate) / fromRate) * kGuardBand;
    halfWidth_ = resampler.zeroCrossings_ / cutoff_;
}

std::vector<float> SincResampler::Stream::push(std::span<const float> input) {
    std::vector<float> out;
    if (fromRate_ == toRate_) {
        received_ += input.size();
        return {input.begin(), input.end()};
    }
    history_.insert(history_.end(), input.begin(), input.end());
    received_ += input.size();
    produce(false, out);
    return out;
}

std::vector<float> SincResampler::Stream::finish() {
    std::vector<float> out;
    if (fromRate_ != toRate_) produce(true, out);
    return out;
}

// Computes each output sample exactly as resample() does, once its whole window has arrived (or the
// input has ended), then forgets the input no later sample reaches.
void SincResampler::Stream::produce(bool atEnd, std::vector<float>& out) {
    const uint64_t available = received_ * toRate_ / fromRate_;  // outputs that exist whatever follows
    const auto n = static_cast<int64_t>(received_);
    while (next_ < available) {
        const uint64_t scaled = next_ * fromRate_;
        const auto whole = static_cast<int64_t>(scaled / toRate_);
        const double centre = static_cast<double>(whole) + static_cast<double>(scaled % toRate_) / toRate_;
        const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - halfWidth_)));
        const int64_t reach = static_cast<int64_t>(std::floor(centre + halfWidth_));
        if (!atEnd && reach > n - 1) break;
        const int64_t last = std::min<int64_t>(n - 1, reach);
        double sum = 0;
        for (int64_t k = first; k <= last; ++k) {
            sum += history_[static_cast<size_t>(k - static_cast<int64_t>(historyStart_))] *
                   resampler_.kernel((centre - static_cast<double>(k)) * cutoff_);
        }
        out.push_back(static_cast<float>(sum * cutoff_));
        ++next_;
    }
    // The next sample's window starts no earlier than this one's did.
    const uint64_t scaled = next_ * fromRate_;
    const double centre = static_cast<double>(scaled / toRate_) + static_cast<double>(scaled % toRate_) / toRate_;
    const auto keepFrom = static_cast<uint64_t>(std::max<int64_t>(0, static_cast<int64_t>(std::ceil(centre - halfWidth_))));
    if (keepFrom > historyStart_) {
        const uint64_t drop = std::min<uint64_t>(keepFrom - historyStart_, history_.size());
        history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
        historyStart_ += drop;
    }
}
