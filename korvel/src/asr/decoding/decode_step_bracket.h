// Brackets the engine work of one decoder step, so that the cross-stream scheduler is told the step
// ended even when it ends by an exception.
#pragma once

#include "asr/decoding/rnnt_engine.h"

namespace korvel::asr {

class DecodeStepBracket {
  public:
    explicit DecodeStepBracket(RnntEngine& engine) : engine_(engine) { engine_.begin_decode_step(); }
    ~DecodeStepBracket() { engine_.end_decode_step(); }
    DecodeStepBracket(const DecodeStepBracket&) = delete;
    DecodeStepBracket& operator=(const DecodeStepBracket&) = delete;

  private:
    RnntEngine& engine_;
};

}  // namespace korvel::asr
