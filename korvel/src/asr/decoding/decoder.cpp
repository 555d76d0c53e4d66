#include "asr/decoding/decoder.h"

#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace korvel::asr {

std::vector<int> Decoder::step_device(const ggml_runtime::DeviceTensor&, int, int, long long) {
    throw std::runtime_error("decoder does not accept device-resident encoder output");
}

void Decoder::set_request_options(const AsrRequestOptions& options) {
    set_compute_timestamps(options.enable_word_time_offsets || options.enable_speaker_diarization);
    if (!options.boosts.empty()) {
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            std::fputs(
                "[asr] speech_contexts (word boosting) ignored: this head has no LM; boosting requires the "
                "Flashlight decoder (--lm-path/--lexicon).\n",
                stderr);
        }
    }
}

}  // namespace korvel::asr
