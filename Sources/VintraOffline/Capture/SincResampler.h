#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Sample-rate conversion of imported audio to 16 kHz: a Kaiser-windowed sinc, low-passed below the lower
// of the two Nyquist frequencies, evaluated from a finely sampled kernel table with linear interpolation,
// so any pair of rates works without a rational factorisation. Live capture needs none of this: the
// sound server delivers 16 kHz.
class SincResampler {
  public:
    // zeroCrossings: half the kernel length in zero crossings of the sinc.
    explicit SincResampler(int zeroCrossings = 16, double kaiserBeta = 8.0);

    std::vector<float> resample(std::span<const float> input, uint32_t fromRate, uint32_t toRate) const;

  private:
    double kernel(double x) const;  // x in zero crossings, |x| < zeroCrossings

    int zeroCrossings_;
    std::vector<float> table_;  // kernel at kResolution steps per zero crossing, from 0 to zeroCrossings
};
