// The models beside recognition: voice activity, speaker diarization, punctuation and capitalisation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asr/encoder/encoder_config.h"
#include "gguf_model_writer.h"
#include "weight_source.h"

namespace korvel::testmodels {

// The voice-activity layout: metadata and every tensor, in file order.
void fill_vad_model(GgufModelWriter& w, WeightSource& src);

// The speaker diarization model; the defaults give the generated "sortformer.gguf".
struct SortformerRecipe {
    korvel::asr::EncoderConfig encoder;  // small_encoder() unless set
    int hidden_size = 16;
    int inner_size = 32;
    int heads = 2;
    int blocks = 1;
    int speakers = 4;
    bool pre_ln = false;
    std::string conv_norm = "batch_norm";
    // Leaves out "sortformer.preprocessor.features" (the reader then uses the encoder's feat_in).
    bool features_key = true;
    // Rows of "preprocessor.fb"; 0 = the encoder's feat_in.
    int filterbank_rows = 0;
};

SortformerRecipe small_sortformer();
void fill_sortformer_model(GgufModelWriter& w, WeightSource& src, const SortformerRecipe& recipe);

// The punctuation and capitalisation model; the defaults give the generated "pnc.gguf".
struct PncRecipe {
    int hidden = 16;
    int layers = 1;
    int heads = 2;
    int inner = 32;
    int positions = 128;
    int max_seq_length = 128;
    int types = 2;
    int cls_id = 2, sep_id = 3, pad_id = 0, unk_id = 1;
    std::vector<std::string> vocab = {
        "[PAD]", "[UNK]", "[CLS]", "[SEP]", "how",   "are",   "you",  "the",   "lecture", "starts", "at",
        "nine",  "hello", "hel",   "##lo",  "world", "we",    "talk", "about", "waves",   "and",    "sound",
        "today", "is",    "a",     "good",  "day",   "thank", "##s",  "see",   "next",    "week"};
    std::vector<std::string> punct = {"O", ",", ".", "?"};
    std::vector<std::string> capit = {"O", "U"};
};

void fill_pnc_model(GgufModelWriter& w, WeightSource& src, const PncRecipe& recipe);

void write_vad_model(const std::string& path, uint64_t seed);
void write_sortformer_model(const std::string& path, uint64_t seed);
void write_pnc_model(const std::string& path, uint64_t seed);

}  // namespace korvel::testmodels
