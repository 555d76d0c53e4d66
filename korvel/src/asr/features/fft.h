#pragma once

#include <complex>
#include <vector>

namespace korvel::asr {

// Forward complex FFT of a power-of-two size: iterative radix 2, in place, inputs in bit-reversed
// order, twiddle factors e^(-2*pi*i/len) per stage, single precision. The twiddles of one size are
// computed once per plan, so a plan serves every frame of a compute call.
class FftPlan {
  public:
    explicit FftPlan(int n);
    int size() const { return n_; }
    void forward(std::complex<float>* data) const;

    // kLanes transforms at once, each lane its own signal: element j of lane l is re[j * kLanes + l],
    // im[j * kLanes + l], in natural order on entry and on return. Every lane goes through the same
    // operations, in the same order and rounding, as forward(), so its result has the same bits; the
    // lanes only let one vector instruction serve eight frames of a spectrogram.
    static constexpr int kLanes = 8;
    void forward_lanes(float* re, float* im) const;

  private:
    int n_;
    std::vector<int> bit_reverse_;
    std::vector<std::complex<float>> twiddles_;  // e^(-2*pi*i*k/n), k < n/2
};

}  // namespace korvel::asr
