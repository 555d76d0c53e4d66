#include "asr/vad/silero_vad_config.h"

#include <string>

#include "asr/model/model_geometry.h"

namespace korvel::asr {

namespace {

void refuse(const char* key, int32_t value) {
    throw_invalid_geometry(key, std::to_string(value));
}

// Model files are untrusted: a value that would make the graph abort or read past a tensor is refused.
void validate(const SileroVadConfig& c) {
    if (c.sample_rate <= 0) refuse("vad.sample_rate", c.sample_rate);
    if (c.window_size < 1) refuse("vad.window_size", c.window_size);
    // ggml's reflect padding needs fewer padded samples than the window holds.
    if (c.context_size < 0 || c.context_size >= c.window_size) refuse("vad.context_size", c.context_size);
    const int64_t padded = int64_t(c.window_size) + 2 * int64_t(c.context_size);
    if (c.stft_filter_length < 2 || c.stft_filter_length % 2 != 0 || c.stft_filter_length > padded)
        refuse("vad.stft.filter_length", c.stft_filter_length);
    if (c.stft_n_basis % 2 != 0 || c.stft_n_basis / 2 != c.encoder_in_channels.front())
        refuse("vad.stft.n_basis", c.stft_n_basis);
    const int32_t layers_built_in = static_cast<int32_t>(c.encoder_out_channels.size());
    if (c.n_encoder_layers < 1 || c.n_encoder_layers > layers_built_in)
        refuse("vad.n_encoder_layers", c.n_encoder_layers);
    if (c.encoder_out_channels[size_t(c.n_encoder_layers) - 1] != c.lstm_hidden_size)
        refuse("vad.lstm.hidden_size", c.lstm_hidden_size);
}

}  // namespace

SileroVadConfig read_silero_vad_config(const ggml_runtime::GGUFLoader& loader) {
    SileroVadConfig c;
    c.sample_rate = read_u32_as_int(loader, "vad.sample_rate", uint32_t(c.sample_rate));
    c.window_size = read_u32_as_int(loader, "vad.window_size", uint32_t(c.window_size));
    c.context_size = read_u32_as_int(loader, "vad.context_size", uint32_t(c.context_size));
    c.lstm_hidden_size = read_u32_as_int(loader, "vad.lstm.hidden_size", uint32_t(c.lstm_hidden_size));
    c.stft_filter_length = read_u32_as_int(loader, "vad.stft.filter_length", uint32_t(c.stft_filter_length));
    c.stft_n_basis = read_u32_as_int(loader, "vad.stft.n_basis", uint32_t(c.stft_n_basis));
    c.stft_n_freqs = read_u32_as_int(loader, "vad.stft.n_freqs", uint32_t(c.stft_n_freqs));
    c.n_encoder_layers = read_u32_as_int(loader, "vad.n_encoder_layers", uint32_t(c.n_encoder_layers));
    validate(c);
    return c;
}

}  // namespace korvel::asr
