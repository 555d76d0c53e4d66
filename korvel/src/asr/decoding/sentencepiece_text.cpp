#include "asr/decoding/sentencepiece_text.h"

#include <cstring>

namespace korvel::asr {

namespace {

bool starts_with_mark(const std::string& s, size_t pos) {
    return s.size() >= pos + 3 && std::memcmp(s.data() + pos, kWordStartMark, 3) == 0;
}

}  // namespace

bool sp_is_sentence_terminator(const std::string& piece) {
    const std::string rest = starts_with_mark(piece, 0) ? piece.substr(3) : piece;
    return rest == "." || rest == "?" || rest == "!" || rest == "\xE0\xA5\xA4" || rest == "\xE0\xA5\xA5";
}

void append_sentencepiece_tokens(std::string& out, const std::vector<int>& ids,
                                 const std::vector<std::string>& vocab) {
    const bool was_empty = out.empty();
    for (int id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= vocab.size()) continue;
        const std::string& piece = vocab[static_cast<size_t>(id)];
        const bool terminator = sp_is_sentence_terminator(piece);
        for (size_t i = 0; i < piece.size();) {
            if (starts_with_mark(piece, i)) {
                if (!(i == 0 && terminator)) out += ' ';
                i += 3;
            } else {
                out += piece[i++];
            }
        }
    }
    if (was_empty) {
        const size_t first = out.find_first_not_of(' ');
        out = first == std::string::npos ? std::string() : out.substr(first);
    }
}

std::string detokenize_sentencepiece(const std::vector<int>& ids, const std::vector<std::string>& vocab) {
    std::string out;
    append_sentencepiece_tokens(out, ids, vocab);
    return out;
}

}  // namespace korvel::asr
