// libkorvel_nmt: the translation engine behind libkorvel_nmt_c.
//
// This build ships a small engine of our own: its "model" is a phrase table, one entry per line,
// "source phrase<TAB>target language<TAB>translation". A text is translated by the longest entries of the
// requested target language that cover it: the whole text when it is an entry, otherwise phrases and then
// single words, matched without regard to case, with punctuation and the words the table lacks kept as
// they are. A text of which no word is in the table comes back as itself, tagged with the target language
// ("[fr-FR] text"), so callers can always tell what a translation was asked for.
//
// Failures are thrown only as std::invalid_argument (bad configuration or request), std::bad_alloc or
// another std::exception (for example an unreadable model file).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korvel::nmt {

struct ModelConfig {
    std::string path;            // the phrase table file; required
    int max_input_bytes = 1024;  // longest accepted input text, in bytes
};

// Member order is part of the interface: libkorvel_nmt_c fills it positionally.
struct TranslatorConfig {
    int device = 0;  // device index; this engine runs on the CPU whatever the value
    ModelConfig model;
    int max_batch_size = 256;  // most texts in one translate call
    int threads = 1;           // worker threads; this engine translates on the caller's thread
    bool use_gpu = false;
};

struct TranslationItem {
    std::string text;
    std::string language;
};

class Translator {
  public:
    explicit Translator(TranslatorConfig config);
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Translates `texts` from `source_language` (may be empty: unknown) into `target_language`. Each item's
    // language is the target language; the result has one item per input, in input order.
    std::vector<TranslationItem> translate(const std::vector<std::string>& texts,
                                           const std::string& source_language,
                                           const std::string& target_language) const;

    const TranslatorConfig& config() const { return config_; }

  private:
    struct Tables;  // the phrase table of each target language

    TranslatorConfig config_;
    std::unique_ptr<const Tables> tables_;
};

}  // namespace korvel::nmt
