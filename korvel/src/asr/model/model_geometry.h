// Reads the encoder and front-end keys of a recognition model file and refuses geometry the encoder
// cannot be built with. Model files are untrusted input: every refusal is
// std::runtime_error "invalid model geometry: <key>=<value>".
#pragma once

#include <cstdint>
#include <string>

#include "asr/encoder/encoder_config.h"
#include "korvel/mel_spectrogram.h"
#include "runtime/ggml/loader.h"

namespace korvel::asr {

[[noreturn]] void throw_invalid_geometry(const std::string& key, const std::string& value);
// Refuses unless `ok`: the common form of the geometry checks of every model reader.
inline void require_geometry(bool ok, const std::string& key, const std::string& value) {
    if (!ok) throw_invalid_geometry(key, value);
}

// A u32 key as int32, refusing values above INT32_MAX.
int32_t read_u32_as_int(const ggml_runtime::GGUFLoader& loader, const std::string& key, uint32_t def);

// The encoder keys of "<prefix>.encoder.*", in the order of the key table.
EncoderConfig read_encoder_config(const ggml_runtime::GGUFLoader& loader, const std::string& prefix);
// The front-end keys of "<prefix>.preprocessor.*", with the streaming defaults of cache-capable files.
MelSpecConfig read_frontend_config(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                                   bool cache_supported);

// Checks the encoder geometry, the front end against it, n_fft against its bound, that the file holds
// the last declared layer, the filterbank tensor and the element count of the subsampling output
// projection.
void validate_model_geometry(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                             const EncoderConfig& encoder, const MelSpecConfig& frontend);

// The positional table "encoder.pos_enc.pe" must hold the declared d_model x (2 * pos_emb_max_len - 1)
// F32 values; without one, the table file of `pe_bin_path` must be that large. Refuses with
// "invalid model geometry: <prefix>.encoder.pos_emb_max_len=<value>".
void validate_positional_table(const ggml_runtime::GGUFLoader& loader, const std::string& prefix,
                               const EncoderConfig& encoder, const char* pe_bin_path);

// Throws std::runtime_error "vocabulary <key> has <n> pieces for <c> classes of the head" when the
// counts differ.
void check_vocabulary_size(const std::string& key, size_t pieces, int64_t classes);

}  // namespace korvel::asr
