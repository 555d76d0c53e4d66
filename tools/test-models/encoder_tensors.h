// Writes the tensors of a FastConformer encoder and of the log-mel front end into a model file.
#pragma once

#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel::testmodels {

// A dense layer "<name>.weight" (in x out) and, with bias, "<name>.bias"; every model kind's blocks use it.
void add_linear(GgufModelWriter& w, WeightSource& src, const std::string& name, int in, int out,
                bool bias = true);

// A layer norm's "<name>.weight" gains and "<name>.bias".
void add_layer_norm(GgufModelWriter& w, WeightSource& src, const std::string& name, int d);

// Frequency bins left after the subsampling stack (causal or symmetric padding).
int subsampled_freq_bins(const korvel::asr::EncoderConfig& cfg);

// Every weight of the encoder under "<prefix>." plus the positional table.
void add_encoder_tensors(GgufModelWriter& w, WeightSource& src, const std::string& prefix,
                         const korvel::asr::EncoderConfig& cfg, bool three_dim_pointwise);

// The triangular mel filterbank: features rows of n_fft / 2 + 1 values.
std::vector<float> mel_filterbank(int sample_rate, int n_fft, int features);
// The filterbank as "preprocessor.fb".
void add_mel_filterbank(GgufModelWriter& w, int sample_rate, int n_fft, int features);

// Sinusoidal relative positional table: row r holds position max_len - 1 - r.
std::vector<float> positional_table(int d_model, int max_len);

}  // namespace korvel::testmodels
