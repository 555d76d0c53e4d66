#pragma once

#include <cstdint>

#include "korvel/mel_spectrogram.h"
#include "korvel/micro_batcher.h"

namespace korvel::asr {

// Batches graph front-end requests of concurrent streams that share sample count and flags.
class MelSpectrogramExtractor::GpuBatcher {
  public:
    struct Key {
        uint64_t n_samples = 0;
        bool center = true;
        bool normalize = false;
        bool operator==(const Key&) const = default;
    };

    GpuBatcher(const MelSpectrogramExtractor* extractor, const BatchingConfig& config);

    BatchResult run(const float* samples, size_t n, bool center, bool normalize);
    BatchMetrics metrics() const { return batcher_.metrics(); }

  private:
    const MelSpectrogramExtractor* extractor_;
    MicroBatcher<Key, BatchRequest, BatchResult> batcher_;
};

}  // namespace korvel::asr
