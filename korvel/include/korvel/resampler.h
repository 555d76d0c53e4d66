#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvel/export.h"

namespace korvel::audio {

// True for the input rates the resamplers accept: 8000 ... 96000 Hz.
KORVEL_API bool supported_input_sample_rate(int rate);

// Streaming band-limited resampler (windowed sinc, 32 taps per phase). Emits output as soon as the
// look-ahead it needs has arrived; finish() flushes the tail. One thread at a time.
class KORVEL_API AudioResampler {
  public:
    AudioResampler(int input_rate, int output_rate);

    void process(const float* input, size_t n, std::vector<float>* output);
    void finish(std::vector<float>* output);

    int input_rate() const { return input_rate_; }
    int output_rate() const { return output_rate_; }
    uint64_t phase_count() const { return phase_count_; }
    bool exact_phases() const { return exact_phases_; }

  private:
    float emit_one() const;
    void advance();
    void trim_history();

    int32_t input_rate_;
    int32_t output_rate_;
    uint64_t gcd_ = 1;
    uint64_t phase_count_ = 1;
    bool exact_phases_ = true;
    std::vector<float> phase_table_;
    std::vector<float> history_;
    uint64_t history_base_ = 0;
    uint64_t input_total_ = 0;
    uint64_t output_total_ = 0;
    uint64_t source_position_ = 0;
    uint64_t source_fraction_ = 0;
    bool finished_ = false;
};

// The same for chunks of signed 16-bit little-endian PCM bytes.
class KORVEL_API Pcm16Resampler {
  public:
    Pcm16Resampler(int input_rate, int output_rate);

    void process(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* output);
    void finish(std::vector<uint8_t>* output);

  private:
    void append_pcm(std::vector<uint8_t>* output);

    AudioResampler resampler_;
    std::vector<float> converted_;
    std::vector<float> resampled_;
    uint64_t output_total_ = 0;
};

// One-shot conversion of a whole buffer.
KORVEL_API std::vector<float> resample_audio(const float* input, size_t n, int input_rate, int output_rate);

}  // namespace korvel::audio
