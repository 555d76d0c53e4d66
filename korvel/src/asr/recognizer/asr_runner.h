// The runner interface behind which the offline, buffered and cache-aware streaming runners hide.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "korvel/asr/decoding.h"
#include "korvel/asr/results.h"

namespace korvel::asr {

class AsrRunner {
  public:
    virtual ~AsrRunner() = default;

    // Mono audio already at the model's sample rate.
    virtual void feed_audio(const float* samples, size_t n) = 0;
    // The whole recording will hold `n` samples at the model's rate: room for them is made at once, so
    // feeding it in pieces never moves what was fed (a growing buffer briefly holds two copies).
    virtual void reserve_audio(size_t) {}
    virtual StreamingUpdate step() = 0;
    virtual StreamingUpdate finalize() = 0;
    virtual void reset() = 0;
    virtual void set_prompt_index(int) {}
    virtual std::vector<std::string> detected_languages() const { return {}; }
    virtual void set_request_options(const AsrRequestOptions& options) = 0;
    virtual void force_eou() {}
};

}  // namespace korvel::asr
