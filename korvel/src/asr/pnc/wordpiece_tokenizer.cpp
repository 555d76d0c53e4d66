#include "asr/pnc/wordpiece_tokenizer.h"

#include <locale>
#include <sstream>

namespace korvel::asr::pnc {

WordPieceTokenizer::WordPieceTokenizer(std::vector<std::string> vocab, int cls_id, int sep_id, int pad_id,
                                       int unk_id, int max_word_bytes)
    : vocab_(std::move(vocab)),
      cls_id_(cls_id),
      sep_id_(sep_id),
      pad_id_(pad_id),
      unk_id_(unk_id),
      max_word_bytes_(max_word_bytes) {
    index_.reserve(vocab_.size());
    for (size_t i = 0; i < vocab_.size(); ++i) index_.emplace(vocab_[i], int32_t(i));  // first one wins
}

std::vector<WordPieceTokenizer::Token> WordPieceTokenizer::tokenize(const std::string& text) const {
    std::vector<Token> out;
    std::istringstream words(text);
    words.imbue(std::locale::classic());
    std::string w;
    std::vector<Token> pieces;
    for (int32_t word = 0; words >> w; ++word) {
        if (w.size() > size_t(max_word_bytes_)) {
            out.push_back({unk_id_, word, false});
            continue;
        }
        pieces.clear();
        bool unknown = false;
        for (size_t start = 0; start < w.size() && !unknown;) {
            size_t end = w.size();
            int32_t id = -1;
            for (; end > start; --end) {
                const std::string candidate = (start > 0 ? "##" : "") + w.substr(start, end - start);
                const auto it = index_.find(candidate);
                if (it != index_.end()) {
                    id = it->second;
                    break;
                }
            }
            if (id < 0) {
                unknown = true;
                break;
            }
            pieces.push_back({id, word, start > 0});
            start = end;
        }
        if (unknown) {
            out.push_back({unk_id_, word, false});
        } else {
            out.insert(out.end(), pieces.begin(), pieces.end());
        }
    }
    return out;
}

}  // namespace korvel::asr::pnc
