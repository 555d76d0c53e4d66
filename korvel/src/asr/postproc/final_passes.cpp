#include "asr/postproc/final_passes.h"

#include <array>
#include <string_view>

namespace korvel::asr::postproc {

namespace {

using ByteSet = std::array<bool, 256>;

ByteSet make_set(std::string_view bytes) {
    ByteSet set{};
    for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}

bool in(const ByteSet& set, char c) {
    return set[static_cast<unsigned char>(c)];
}

}  // namespace

std::string spacing_pass(const std::string& text) {
    static const ByteSet no_space_before = make_set(".,?!;:%)]}-");
    static const ByteSet no_space_after = make_set("([{-");
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in(no_space_before, c))
            while (!out.empty() && out.back() == ' ') out.pop_back();
        out += c;
        if (in(no_space_after, c))
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
    }
    // A transcript ending in an opening bracket and a space loses the space: the skip above takes it.
    return out;
}

std::string plain_pass(const std::string& text) {
    static const ByteSet dropped = make_set(".,?!;:\"()[]{}");
    std::string out;
    out.reserve(text.size());
    bool pending_space = false;
    for (char c : text) {
        if (in(dropped, c)) continue;
        if (c == ' ') {
            pending_space = true;
            continue;
        }
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        out += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return out;
}

}  // namespace korvel::asr::postproc
