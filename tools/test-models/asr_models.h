// Recognition model files: CTC (current and legacy naming), RNN-T, TDT, cache-aware and prompted transducers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "gguf_model_writer.h"
#include "tokenizer_data.h"
#include "weight_source.h"

namespace korvel::testmodels {

enum class AsrHead { Ctc, Rnnt, Tdt };

struct AsrModelRecipe {
    std::string architecture = "asr";
    // Empty: the key is left out (the loader's default applies).
    std::string head_type;
    std::string name = "test-asr";
    korvel::asr::EncoderConfig encoder;
    AsrHead head = AsrHead::Ctc;
    TokenizerData tokenizer;
    std::vector<int32_t> durations;
    // "asr.preprocessor.normalize": per_feature, or anything else for unnormalised features.
    std::string normalize = "per_feature";
    // Transducer head sizes (the small defaults of every generated test model).
    int pred_embed = 16;
    int pred_hidden = 24;
    int pred_layers = 2;
    int joint_dim = 24;
    std::vector<std::string> prompt_dictionary;
    bool three_dim_pointwise = false;
    // Leaves out the embedded tokenizer, or embeds bytes that are not a tokenizer model.
    bool embed_tokenizer = true;
    bool broken_tokenizer = false;
};

// The small encoder geometry every test model shares.
korvel::asr::EncoderConfig small_encoder();

// Fills a writer with the metadata and tensors the recipe describes.
void fill_asr_model(GgufModelWriter& w, WeightSource& src, const AsrModelRecipe& recipe);

// Writes every recognition model kind into dir.
void write_asr_models(const std::string& dir, uint64_t seed, const TokenizerData& plain,
                      const TokenizerData& punct);

}  // namespace korvel::testmodels
