#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The input level of capture: one reading per 100 ms of audio, the RMS mapped from -60..0 dBFS to 0..1.
class CaptureMeter {
  public:
    struct Reading {
        float level = 0;
        double duration = 0;  // seconds of audio metered so far, this block included
    };

    explicit CaptureMeter(int blockSamples = 1600, int sampleRate = 16000);

    std::vector<Reading> push(std::span<const float> samples);

    // clamp((20·log10 rms + 60) / 60, 0, 1); silence and non-finite input read as 0.
    static float level(double rms);

  private:
    int blockSamples_;
    int sampleRate_;
    int filled_ = 0;
    double sumSquares_ = 0;
    uint64_t total_ = 0;
};
