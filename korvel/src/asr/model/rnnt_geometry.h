// Reads the transducer keys of a model file into RnntConfig and refuses values the networks and the
// greedy decoders cannot work with ("invalid model geometry: <key>=<value>", as for the encoder keys).
#pragma once

#include "asr/decoding/rnnt_engine.h"
#include "asr/encoder/encoder_config.h"
#include "runtime/ggml/loader.h"

namespace korvel::asr {

RnntConfig read_rnnt_config(const ggml_runtime::GGUFLoader& loader, const EncoderConfig& encoder);

}  // namespace korvel::asr
