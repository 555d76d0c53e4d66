// Geometry, special ids, labels and vocabulary of a punctuation and capitalisation model file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/ggml/loader.h"

namespace korvel::asr::pnc {

struct PncConfig {
    int32_t hidden_size = 768;
    int32_t n_layers = 12;
    int32_t n_heads = 12;
    int32_t intermediate_size = 3072;
    int32_t max_position_embeddings = 512;
    // Longest model input the runner builds, [CLS] and [SEP] included.
    int32_t max_seq_length = 128;
    int32_t type_vocab_size = 2;
    int32_t cls_id = 101;
    int32_t sep_id = 102;
    int32_t pad_id = 0;
    int32_t unk_id = 100;
    std::vector<std::string> punct_labels;
    std::vector<std::string> capit_labels;
    std::vector<std::string> vocab;
};

// Reads the "pnc.*" keys (missing ones keep their defaults) and refuses a geometry the network or the
// runner cannot work with: std::runtime_error "invalid model geometry: <key>=<value>".
PncConfig read_pnc_config(const ggml_runtime::GGUFLoader& loader);

}  // namespace korvel::asr::pnc
