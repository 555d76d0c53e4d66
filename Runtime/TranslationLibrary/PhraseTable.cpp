#include "PhraseTable.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace korvel::nmt {

namespace {

// Letters, digits and apostrophes make words; any byte of a multi-byte UTF-8 character counts as a
// letter, so accented words stay whole.
bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c >= 0x80;
}

struct Span {
    size_t start;
    size_t end;
};

std::vector<Span> wordsOf(std::string_view text) {
    std::vector<Span> words;
    for (size_t at = 0; at < text.size();) {
        if (!isWordByte(static_cast<unsigned char>(text[at]))) {
            ++at;
            continue;
        }
        const size_t start = at;
        while (at < text.size() && isWordByte(static_cast<unsigned char>(text[at]))) ++at;
        words.push_back({start, at});
    }
    return words;
}

bool onlySpaces(std::string_view gap) {
    return std::all_of(gap.begin(), gap.end(), [](char c) { return c == ' ' || c == '\t'; });
}

void appendLower(std::string& out, std::string_view word) {
    for (char c : word) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Words [first, first + count) of `text`, lower case, one space apart.
std::string keyOf(std::string_view text, const std::vector<Span>& words, size_t first, size_t count) {
    std::string key;
    for (size_t i = first; i < first + count; ++i) {
        if (i > first) key += ' ';
        appendLower(key, text.substr(words[i].start, words[i].end - words[i].start));
    }
    return key;
}

// ASCII and the Latin-1 letters of UTF-8 (two bytes from 0xC3), the letters the tables of ours hold.
bool startsWithCapital(std::string_view word) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(word[i]); };
    if (word.empty()) return false;
    if (byte(0) >= 'A' && byte(0) <= 'Z') return true;
    return word.size() >= 2 && byte(0) == 0xC3 && byte(1) >= 0x80 && byte(1) <= 0x9E && byte(1) != 0x97;
}

std::string capitalised(std::string text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (text.empty()) return text;
    if (byte(0) >= 'a' && byte(0) <= 'z') {
        text[0] = static_cast<char>(byte(0) - 'a' + 'A');
    } else if (text.size() >= 2 && byte(0) == 0xC3 && byte(1) >= 0xA0 && byte(1) <= 0xBE && byte(1) != 0xB7) {
        text[1] = static_cast<char>(byte(1) - 0x20);
    }
    return text;
}

}  // namespace

void PhraseTable::add(const std::string& source, const std::string& translation) {
    lines_[source] = translation;
    // Only a source of words and spaces is a phrase; one with other signs is matched as a whole text.
    const std::vector<Span> words = wordsOf(source);
    if (words.empty()) return;
    for (size_t i = 1; i < words.size(); ++i)
        if (!onlySpaces(std::string_view(source).substr(words[i - 1].end, words[i].start - words[i - 1].end))) return;
    if (!onlySpaces(std::string_view(source).substr(0, words.front().start)) ||
        !onlySpaces(std::string_view(source).substr(words.back().end)))
        return;
    phrases_[keyOf(source, words, 0, words.size())] = translation;
    longest_ = std::max(longest_, words.size());
}

std::optional<std::string> PhraseTable::translate(const std::string& text) const {
    if (auto line = lines_.find(text); line != lines_.end()) return line->second;
    const std::string_view view(text);
    const std::vector<Span> words = wordsOf(view);
    std::string out;
    size_t written = 0;  // bytes of `text` accounted for in `out`
    bool covered = false;
    for (size_t w = 0; w < words.size();) {
        // The words from w that follow each other over spaces alone, as many as the longest phrase.
        size_t run = 1;
        while (run < longest_ && w + run < words.size() &&
               onlySpaces(view.substr(words[w + run - 1].end, words[w + run].start - words[w + run - 1].end)))
            ++run;
        const std::string* translation = nullptr;
        size_t count = std::min(run, longest_);
        for (; count > 0; --count) {
            auto found = phrases_.find(keyOf(view, words, w, count));
            if (found == phrases_.end()) continue;
            translation = &found->second;
            break;
        }
        const Span first = words[w];
        out.append(view.substr(written, first.start - written));
        if (translation) {
            const std::string_view source = view.substr(first.start, first.end - first.start);
            out += startsWithCapital(source) ? capitalised(*translation) : *translation;
            written = words[w + count - 1].end;
            w += count;
            covered = true;
        } else {
            out.append(view.substr(first.start, first.end - first.start));
            written = first.end;
            ++w;
        }
    }
    if (!covered) return std::nullopt;
    out.append(view.substr(written));
    return out;
}

}  // namespace korvel::nmt
