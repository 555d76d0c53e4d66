// The recogniser settings of both engines' real modes. The speech library has no defaults of its own, so
// every value the engines run with is chosen here, once.
#pragma once

#include <string>

#include "korvel/asr/recognizer_config.h"

namespace engine {

struct EngineModelPaths {
    std::string model;
    std::string vad;   // empty: no voice activity model
    std::string pnc;   // empty: no punctuation model
    std::string diar;  // empty: no diarizer
    std::string itn;   // empty: no inverse text normalisation
};

// The recogniser paths of a --model value: a file as it is, or a folder's "asr.gguf" with the optional
// "vad.gguf" and "pnc.gguf" beside it.
EngineModelPaths resolveModelPaths(const std::string& model);

korvel::asr::RecognizerConfig engineRecognizerConfig(const EngineModelPaths& paths);

}  // namespace engine
