// Geometry of the voice-activity network: built-in defaults, eight scalars overwritten from the file.
#pragma once

#include <cstdint>
#include <vector>

#include "korvel/export.h"
#include "runtime/ggml/loader.h"

namespace korvel::asr {

struct KORVEL_API SileroVadConfig {
    int32_t sample_rate = 16000;
    int32_t window_size = 512;
    // Reflect padding added on each side of a window.
    int32_t context_size = 64;
    int32_t lstm_hidden_size = 128;
    // Kernel width of the STFT basis; the STFT stride is half of it.
    int32_t stft_filter_length = 256;
    // Real parts then imaginary parts.
    int32_t stft_n_basis = 258;
    // Read and kept; the network takes its frequency count as stft_n_basis / 2.
    int32_t stft_n_freqs = 129;
    int32_t n_encoder_layers = 4;
    // Not read from the file.
    std::vector<int32_t> encoder_in_channels{129, 128, 64, 64};
    std::vector<int32_t> encoder_out_channels{128, 64, 64, 128};
    std::vector<int32_t> encoder_strides{1, 2, 2, 1};
    int32_t encoder_kernel_size = 3;

    SileroVadConfig() = default;
    SileroVadConfig(const SileroVadConfig&) = default;
    SileroVadConfig& operator=(const SileroVadConfig&) = default;
};

// The eight "vad.*" keys over the defaults (a missing key keeps its default), then the geometry checks:
// a file the network cannot be built from is refused with std::runtime_error
// "invalid model geometry: <key>=<value>".
KORVEL_API SileroVadConfig read_silero_vad_config(const ggml_runtime::GGUFLoader& loader);

}  // namespace korvel::asr
