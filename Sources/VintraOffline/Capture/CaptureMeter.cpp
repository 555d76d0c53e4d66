#include "Capture/CaptureMeter.h"

#include <algorithm>
#include <cmath>

CaptureMeter::CaptureMeter(int blockSamples, int sampleRate)
    : blockSamples_(blockSamples), sampleRate_(sampleRate) {}

std::vector<CaptureMeter::Reading> CaptureMeter::push(std::span<const float> samples) {
    std::vector<Reading> out;
    for (float s : samples) {
        const double v = std::isfinite(s) ? s : 0.0;
        sumSquares_ += v * v;
        ++total_;
        if (++filled_ == blockSamples_) {
            out.push_back(
                {level(std::sqrt(sumSquares_ / blockSamples_)), static_cast<double>(total_) / sampleRate_});
            filled_ = 0;
            sumSquares_ = 0;
        }
    }
    return out;
}

float CaptureMeter::level(double rms) {
    if (!(rms > 0) || !std::isfinite(rms)) return 0;
    const double db = 20.0 * std::log10(rms);
    return static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
}
