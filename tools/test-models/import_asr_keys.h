// What the recognition-model import kinds read from a dump's metadata: the encoder geometry, the tokenizer,
// the front end's window keys and which matrices the file stores in F16. Every refusal names the key.
#pragma once

#include <cstdint>
#include <string>

#include "asr/encoder/encoder_config.h"
#include "tensor_dump.h"
#include "tokenizer_data.h"

namespace korvel::testmodels {

[[noreturn]] void metadata_fault(const std::string& key, const std::string& what);
const nlohmann::json& required_key(const TensorDump& dump, const std::string& key);
int32_t positive_int(const TensorDump& dump, const std::string& key);
// Zero or more, below 2^31.
int32_t counting_int(const TensorDump& dump, const std::string& key);
bool optional_bool(const TensorDump& dump, const std::string& key, bool fallback);
std::string optional_str(const TensorDump& dump, const std::string& key, const std::string& fallback);

// "asr.encoder.*": the geometry keys are required, the convolution, attention-context and cache keys
// optional with the encoder's defaults.
korvel::asr::EncoderConfig encoder_of(const TensorDump& dump);
// "asr.tokenizer.vocab" and "asr.tokenizer.spm_model", both required.
TokenizerData tokenizer_of(const TensorDump& dump);
// The three window keys of the front end, each a required boolean: a trained file states them.
void require_window_keys(const TensorDump& dump);
// Encoder projection matrices, stored F16 as in the generator's F16 variants; biases and norms stay F32.
bool encoder_matrix_in_f16(const std::string& name);

}  // namespace korvel::testmodels
