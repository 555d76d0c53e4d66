// Naive double-precision references of the encoder blocks, reading the same weights from the model file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"

namespace korvel_test {

// Rows of frames: m[t][i], feature i of frame t.
using Frames = std::vector<std::vector<double>>;
using WeightFn = std::function<std::vector<double>(const std::string&)>;

// x·Wᵀ + b of the weights "<name>.weight" (out rows of in) and, with bias, "<name>.bias".
Frames reference_linear(const WeightFn& weights, const Frames& x, const std::string& name, int in, int out,
                        bool bias);
// Layer norm over each frame (epsilon 1e-5) with "<name>.weight" gains and "<name>.bias".
Frames reference_layer_norm(const WeightFn& weights, const Frames& x, const std::string& name);

class EncoderReference {
  public:
    EncoderReference(korvel::asr::EncoderConfig cfg, WeightFn weights) : cfg_(cfg), w_(std::move(weights)) {}

    Frames linear(const Frames& x, const std::string& name, int in, int out, bool bias) const;
    Frames layer_norm(const Frames& x, const std::string& name) const;
    Frames feed_forward(const Frames& x, const std::string& name) const;
    // cache: K-1 previous gated frames (causal streaming), empty for zeros.
    Frames convolution(const Frames& x, const std::string& name, const Frames& cache = {}) const;
    // mask[q][k] added to the scores (empty = none); pos = positional rows for relative positions
    // first_pos down to first_pos - (rows - 1).
    Frames attention(const Frames& x, const std::string& name, const Frames& keys_history,
                     const std::vector<std::vector<double>>& mask) const;
    Frames layer(const Frames& x, const std::string& name,
                 const std::vector<std::vector<double>>& mask) const;
    Frames subsampling(const Frames& mel) const;
    // The whole full-context encoder with its configured offline context mask.
    Frames encoder(const Frames& mel) const;
    std::vector<std::vector<double>> context_mask(int t) const;

    // Positional row of a relative position.
    std::vector<double> position_row(int rel) const;

  private:
    korvel::asr::EncoderConfig cfg_;
    WeightFn w_;
};

}  // namespace korvel_test
