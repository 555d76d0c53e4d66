#include "asr/vad/vad_endpointer.h"

namespace korvel::asr {

bool VadEndpointer::poll(double now_ms, double speech_end_ms) {
    if (speech_end_ms > speech_end_ms_) {
        speech_end_ms_ = speech_end_ms;
        armed_ = true;
    }
    if (forced_) {
        forced_ = false;
        armed_ = false;
        return true;
    }
    if (!cfg_.enabled || !armed_) return false;
    const double threshold = request_silence_ms_ > 0.0f ? request_silence_ms_ : cfg_.eou_silence_ms;
    if (now_ms - speech_end_ms_ >= threshold) {
        armed_ = false;
        return true;
    }
    return false;
}

void VadEndpointer::reset() {
    speech_end_ms_ = 0.0;
    armed_ = false;
    forced_ = false;
}

}  // namespace korvel::asr
