#include "asr/postproc/word_timings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>

namespace korvel::asr::postproc {

namespace {

struct TokenLine {
    int number = 0;
    std::string source;
};

std::vector<std::string> split_tab(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A decimal number at the start of the field, as std::stoi reads it, but without throwing: a field with
// no leading number, or one outside the 32-bit range, gives false.
bool parse_int(const std::string& field, int& value) {
    const char* begin = field.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Word key: trailing bytes that are not ASCII letters or digits removed, then ASCII lower-cased.
std::string clean(const std::string& word) {
    auto alnum = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    size_t e = word.size();
    while (e > 0 && !alnum(static_cast<unsigned char>(word[e - 1]))) --e;
    std::string key = word.substr(0, e);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

bool similar(const std::string& a, const std::string& w) {
    if (a == w) return true;
    if (!a.empty() && w.find(a) != std::string::npos) return true;
    if (a.size() <= 1) return false;
    if (w.empty() || a.size() >= size_t(double(w.size()) * 0.7) || a[0] != w[0]) return false;
    size_t found = 0, pos = 0;
    for (char c : a) {
        const size_t at = w.find(c, pos);
        if (at == std::string::npos) break;
        ++found;
        pos = at + 1;
    }
    return found * 5 >= a.size() * 4;
}

float mean_confidence(const std::vector<const WordTiming*>& group) {
    float sum = 0.0f;
    for (const WordTiming* w : group) sum += w->confidence;
    return sum / float(group.size());
}

bool starts_number(const std::string& s) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!s.empty() && digit(s[0])) return true;
    return s.size() > 1 && s[0] == '-' && digit(s[1]);
}

}  // namespace

void update_word_timings(std::vector<WordTiming>& words, const std::string& alignment) {
    if (words.empty() || alignment.empty()) return;
    std::vector<TokenLine> tokens;
    std::map<int, std::vector<std::string>> outputs;
    std::istringstream lines(alignment);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::vector<std::string> f = split_tab(line);
        int number = 0;
        if (line.rfind("Token:", 0) == 0) {
            if (f.size() >= 3 && parse_int(f[1], number)) tokens.push_back({number, f[2]});
        } else if (line.rfind("Word:", 0) == 0) {
            if (f.size() >= 4 && parse_int(f[3], number)) outputs[number].push_back(f[2]);
        }
    }
    if (tokens.empty()) return;

    std::vector<std::string> keys;
    keys.reserve(words.size());
    for (const WordTiming& w : words) keys.push_back(clean(w.word));

    std::vector<WordTiming> emitted;
    size_t cursor = 0;
    for (const TokenLine& token : tokens) {
        std::vector<size_t> matched;
        std::istringstream pieces(token.source);
        std::string piece;
        while (pieces >> piece) {
            const std::string key = clean(piece);
            for (size_t i = cursor; i < words.size(); ++i) {
                if (keys[i] == key) {
                    matched.push_back(i);
                    cursor = i + 1;
                    break;
                }
            }
        }
        const auto it = outputs.find(token.number);
        if (it == outputs.end() || it->second.empty() || matched.empty()) continue;
        const std::vector<std::string>& out_words = it->second;

        std::vector<bool> word_paired(matched.size(), false), out_paired(out_words.size(), false);
        for (size_t e = out_words.size(); e-- > 0;) {
            const std::string a = clean(out_words[e]);
            for (size_t m = matched.size(); m-- > 0;) {
                if (word_paired[m] || !similar(a, keys[matched[m]])) continue;
                const WordTiming& src = words[matched[m]];
                emitted.push_back({out_words[e], src.start_frame, src.end_frame, src.confidence});
                word_paired[m] = out_paired[e] = true;
                break;
            }
        }
        std::vector<const WordTiming*> rest_words;
        std::vector<const std::string*> rest_out;
        for (size_t m = 0; m < matched.size(); ++m)
            if (!word_paired[m]) rest_words.push_back(&words[matched[m]]);
        for (size_t e = 0; e < out_words.size(); ++e)
            if (!out_paired[e]) rest_out.push_back(&out_words[e]);
        if (rest_words.empty() || rest_out.empty()) continue;

        const size_t nm = rest_words.size(), ne = rest_out.size();
        if (ne == 1 && starts_number(*rest_out[0])) {
            emitted.push_back({*rest_out[0], rest_words.front()->start_frame, rest_words.back()->end_frame,
                               mean_confidence(rest_words)});
        } else if (nm < ne) {
            const int64_t b = rest_words.front()->start_frame, e = rest_words.back()->end_frame;
            const float conf = mean_confidence(rest_words);
            for (size_t k = 0; k < ne; ++k) {
                emitted.push_back({*rest_out[k], b + (int64_t(k) * (e - b)) / int64_t(ne),
                                   b + (int64_t(k + 1) * (e - b)) / int64_t(ne), conf});
            }
        } else {
            size_t next = 0;
            for (size_t k = 0; k < ne; ++k) {
                const size_t size = nm / ne + (k < nm % ne ? 1 : 0);
                std::vector<const WordTiming*> group(rest_words.begin() + long(next),
                                                     rest_words.begin() + long(next + size));
                next += size;
                emitted.push_back({*rest_out[k], group.front()->start_frame, group.back()->end_frame,
                                   mean_confidence(group)});
            }
        }
    }
    if (emitted.empty()) return;
    std::sort(emitted.begin(), emitted.end(),
              [](const WordTiming& a, const WordTiming& b) { return a.start_frame < b.start_frame; });
    words = std::move(emitted);
}

}  // namespace korvel::asr::postproc
