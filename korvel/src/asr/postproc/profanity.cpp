#include "asr/postproc/profanity.h"

#include <algorithm>
#include <fstream>
#include <locale>
#include <sstream>

namespace korvel::asr::postproc {

namespace {

bool is_trim_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The C library's punctuation class in the C locale: printable ASCII that is neither alphanumeric nor
// a space.
bool is_ascii_punct(unsigned char c) {
    return c > 0x20 && c < 0x7f && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Bytes of the UTF-8 sequence its lead byte announces; any other byte counts as one.
size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

Profanity::Profanity(const std::string& path) {
    words_.max_load_factor(1.0f);
    if (path.empty()) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        size_t b = 0, e = line.size();
        while (b < e && is_trim_byte(line[b])) ++b;
        while (e > b && is_trim_byte(line[e - 1])) --e;
        if (b < e) words_.insert(ascii_lower(line.substr(b, e - b)));
    }
    if (in.bad()) words_.clear();
}

std::string Profanity::mask(const std::string& text) const {
    if (words_.empty()) return text;
    std::istringstream tokens(text);
    tokens.imbue(std::locale::classic());
    std::string out, token;
    out.reserve(text.size());
    while (tokens >> token) {
        size_t b = 0, e = token.size();
        while (b < e && is_ascii_punct(static_cast<unsigned char>(token[b]))) ++b;
        while (e > b && is_ascii_punct(static_cast<unsigned char>(token[e - 1]))) --e;
        if (!out.empty()) out += ' ';
        const std::string core = token.substr(b, e - b);
        if (core.empty() || words_.count(ascii_lower(core)) == 0) {
            out += token;
            continue;
        }
        out.append(token, 0, b);
        size_t i = std::min(sequence_length(static_cast<unsigned char>(core[0])), core.size());
        out.append(core, 0, i);
        while (i < core.size()) {
            i += std::min(sequence_length(static_cast<unsigned char>(core[i])), core.size() - i);
            out += '*';
        }
        out.append(token, e, std::string::npos);
    }
    return out;
}

}  // namespace korvel::asr::postproc
