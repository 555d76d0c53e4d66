#include "korvel/nmt/translator.h"

#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include "PhraseTable.h"

namespace korvel::nmt {

struct Translator::Tables {
    std::unordered_map<std::string, PhraseTable> byTarget;
};

namespace {

// Phrase tables are small by nature; anything larger is not a table of ours.
constexpr std::streamoff kMaxTableBytes = 64 * 1024 * 1024;

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

Translator::Translator(TranslatorConfig config) : config_(std::move(config)) {
    if (config_.model.path.empty()) throw std::invalid_argument("translator model path is empty");
    if (config_.model.max_input_bytes <= 0)
        throw std::invalid_argument("model max_input_bytes must be positive");
    if (config_.max_batch_size <= 0) throw std::invalid_argument("max_batch_size must be positive");
    if (config_.threads <= 0) throw std::invalid_argument("threads must be positive");

    std::ifstream in(config_.model.path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("translation model not found");
    if (in.tellg() > kMaxTableBytes) throw std::runtime_error("translation model too large");
    in.seekg(0);
    auto tables = std::make_unique<Tables>();
    std::string line;
    size_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = splitTabs(line);
        if (fields.size() != 3 || fields[0].empty() || fields[1].empty()) {
            throw std::invalid_argument("translation model line " + std::to_string(number) + " is malformed");
        }
        tables->byTarget[fields[1]].add(fields[0], fields[2]);
    }
    if (in.bad()) throw std::runtime_error("translation model could not be read");
    tables_ = std::move(tables);
}

Translator::~Translator() = default;

std::vector<TranslationItem> Translator::translate(const std::vector<std::string>& texts,
                                                   const std::string& source_language,
                                                   const std::string& target_language) const {
    (void)source_language;  // the table is keyed by target only: sources are detected by their phrase
    if (target_language.empty()) throw std::invalid_argument("target language is required");
    if (texts.size() > static_cast<size_t>(config_.max_batch_size)) {
        throw std::invalid_argument("batch larger than max_batch_size");
    }
    std::vector<TranslationItem> items;
    items.reserve(texts.size());
    auto table = tables_->byTarget.find(target_language);
    for (const std::string& text : texts) {
        if (text.size() > static_cast<size_t>(config_.model.max_input_bytes)) {
            throw std::invalid_argument("input text longer than max_input_bytes");
        }
        std::optional<std::string> translation;
        if (table != tables_->byTarget.end()) translation = table->second.translate(text);
        items.push_back({translation ? std::move(*translation) : "[" + target_language + "] " + text, target_language});
    }
    return items;
}

}  // namespace korvel::nmt
