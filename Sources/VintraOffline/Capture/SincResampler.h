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

    // The same conversion block by block, for inputs too long to hold: it carries the kernel's history
    // across blocks, and the samples of all push() calls and finish() equal resample() on the whole input.
    class Stream {
      public:
        // Throws std::invalid_argument for a rate of 0. The resampler must outlive the stream.
        Stream(const SincResampler& resampler, uint32_t fromRate, uint32_t toRate);
        std::vector<float> push(std::span<const float> input);
        // The rest, with the kernel cut at the input's end as resample() cuts it.
        std::vector<float> finish();

      private:
        void produce(bool atEnd, std::vector<float>& out);

        const SincResampler& resampler_;
        uint32_t fromRate_;
        uint32_t toRate_;
        double cutoff_ = 1;
        double halfWidth_ = 0;
        std::vector<float> history_;  // input samples from index historyStart_ on
        uint64_t historyStart_ = 0;
        uint64_t received_ = 0;  // input samples so far
        uint64_t next_ = 0;      // index of the next output sample
    };

  private:
    double kernel(double x) const;  // x in zero crossings, |x| < zeroCrossings

    int zeroCrossings_;
    std::vector<float> table_;  // kernel at kResolution steps per zero crossing, from 0 to zeroCrossings
};
