// Decides when an utterance has ended: after a configured silence since the last speech, or at once
// when the caller forces it. One stretch of silence ends at most one utterance.
#pragma once

#include "korvel/asr/component_config.h"
#include "korvel/export.h"

namespace korvel::asr {

class KORVEL_API VadEndpointer {
  public:
    explicit VadEndpointer(VadEndpointerCfg cfg) : cfg_(cfg) {}

    bool poll(double now_ms, double speech_end_ms);
    void reset();

    // The request's end-of-utterance silence; a value <= 0 keeps the configured one.
    void set_request_silence_ms(float ms) { request_silence_ms_ = ms; }
    void force() { forced_ = true; }
    const VadEndpointerCfg& config() const { return cfg_; }

  private:
    VadEndpointerCfg cfg_;
    float request_silence_ms_ = -1.0f;
    double speech_end_ms_ = 0.0;
    bool armed_ = false;
    bool forced_ = false;
};

}  // namespace korvel::asr
