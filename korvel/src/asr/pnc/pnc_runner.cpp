#include "asr/pnc/pnc_runner.h"

#include <algorithm>
#include <cctype>
#include <locale>
#include <sstream>
#include <vector>

namespace korvel::asr::pnc {

namespace {

constexpr int kMaxWordBytes = 200;

std::vector<std::string> split_words(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

}  // namespace

PncRunner::PncRunner(PncModel* model)
    : model_(model),
      tokenizer_(model->config().vocab, model->config().cls_id, model->config().sep_id, model->config().pad_id,
                 model->config().unk_id, kMaxWordBytes) {
    const auto& capit = model->config().capit_labels;
    for (size_t i = 0; i < capit.size(); ++i)
        if (capit[i] == "U") upper_label_ = int(i);  // the last one wins
}

std::string PncRunner::postprocess(const std::string& text) const {
    const std::vector<std::string> words = split_words(text);
    if (words.empty()) return text;
    const std::vector<WordPieceTokenizer::Token> tokens = tokenizer_.tokenize(text);
    if (tokens.empty()) return text;

    // Windows of d content tokens; beyond 130 positions neighbours overlap by 2m and each token takes
    // its labels from the window where it lies at least m tokens from a cut edge.
    const int64_t n = int64_t(tokens.size()), c = model_->config().max_seq_length;
    const int64_t d = std::max<int64_t>(c, 3) - 2, m = c > 130 ? 32 : 0;
    const int64_t stride = std::max<int64_t>(1, d - 2 * m);
    std::vector<int> punct(size_t(n), 0), capit(size_t(n), 0);
    std::vector<int> ids, wp, wc;
    for (int64_t start = 0;; start += stride) {
        const int64_t end = std::min(start + d, n), count = end - start;
        ids.assign(1, model_->config().cls_id);
        for (int64_t t = start; t < end; ++t) ids.push_back(tokens[size_t(t)].id);
        ids.push_back(model_->config().sep_id);
        model_->infer(ids.data(), int(ids.size()), wp, wc);
        const bool last = start + d >= n;
        const int64_t first = start == 0 ? 0 : m;
        int64_t stop = last ? count : std::min(count, d - m);
        stop = std::min<int64_t>(stop, int64_t(std::min(wp.size(), wc.size())) - 1);
        for (int64_t p = first; p < stop && start + p < n; ++p) {
            punct[size_t(start + p)] = wp[size_t(p + 1)];
            capit[size_t(start + p)] = wc[size_t(p + 1)];
        }
        if (last) break;
    }

    std::vector<int64_t> first_token(words.size(), -1), last_token(words.size(), -1);
    for (int64_t t = 0; t < n; ++t) {
        const size_t w = size_t(tokens[size_t(t)].word_index);
        if (first_token[w] < 0) first_token[w] = t;
        last_token[w] = t;
    }
    const auto& punct_labels = model_->config().punct_labels;
    std::string out;
    out.reserve(text.size() + words.size());
    for (size_t w = 0; w < words.size(); ++w) {
        std::string word = words[w];
        if (first_token[w] >= 0) {
            if (capit[size_t(first_token[w])] == upper_label_ && !word.empty())
                word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
            const int label = punct[size_t(last_token[w])];
            if (label >= 0 && size_t(label) < punct_labels.size() && punct_labels[size_t(label)] != "O")
                word += punct_labels[size_t(label)];
        }
        if (w > 0) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace korvel::asr::pnc
