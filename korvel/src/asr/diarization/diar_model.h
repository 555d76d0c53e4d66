// A loaded Sortformer model with its own CPU log-mel front end, shared by every diarization stream of a
// recognizer or a diarizer.
#pragma once

#include <string>
#include <vector>

#include "asr/diarization/sortformer_model.h"
#include "korvel/export.h"
#include "korvel/mel_spectrogram.h"

namespace korvel::asr {

class KORVEL_API DiarModel {
  public:
    DiarModel(ggml_runtime::BackendManager& backend, const std::string& path, const BatchingConfig& batching);

    // One network run over the whole recording (model-rate samples, peak-scaled); N probabilities per
    // encoder frame. Fewer samples than one mel frame give an empty result without running the network;
    // more encoder frames than the positional table holds throw std::invalid_argument.
    std::vector<float> diarize_offline(const float* samples, size_t n, long long* out_frames);

    SortformerModel sortformer;
    MelSpecConfig mel_config;
    MelSpectrogramExtractor mel;
};

}  // namespace korvel::asr
