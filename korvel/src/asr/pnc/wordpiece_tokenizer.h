// Greedy longest-match WordPiece tokenisation of whitespace-separated words, byte for byte (no
// lower-casing, normalisation or splitting at punctuation).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvel/export.h"

namespace korvel::asr::pnc {

class KORVEL_API WordPieceTokenizer {
  public:
    struct Token {
        int32_t id = 0;
        // Index of the whitespace-separated word the token came from.
        int32_t word_index = 0;
        // A piece after the first of its word; false for [UNK].
        bool continuation = false;
    };

    WordPieceTokenizer(std::vector<std::string> vocab, int cls_id, int sep_id, int pad_id, int unk_id,
                       int max_word_bytes);

    // A word longer than the maximum, or one with a part no piece matches, becomes one [UNK].
    std::vector<Token> tokenize(const std::string& text) const;

    int cls_id() const { return cls_id_; }
    int sep_id() const { return sep_id_; }

  private:
    std::vector<std::string> vocab_;
    std::unordered_map<std::string, int32_t> index_;
    int32_t cls_id_, sep_id_, pad_id_, unk_id_;
    int32_t max_word_bytes_;
};

}  // namespace korvel::asr::pnc
