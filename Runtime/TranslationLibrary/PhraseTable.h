// The entries of one target language and the cover of a text by them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace korvel::nmt {

class PhraseTable {
  public:
    void add(const std::string& source, const std::string& translation);

    // The text with its longest covering entries translated: the whole text when it is an entry, otherwise
    // from left to right the longest run of words that is one, down to single words. A run continues only
    // over spaces, so punctuation stays where it was; words without an entry stay as they are, and a
    // translation starts with a capital where its words did. Nothing when no word of the text has an entry.
    std::optional<std::string> translate(const std::string& text) const;

  private:
    std::unordered_map<std::string, std::string> lines_;    // source text exactly as written
    std::unordered_map<std::string, std::string> phrases_;  // its words in lower case, one space apart
    size_t longest_ = 0;                                     // words in the longest phrase
};

}  // namespace korvel::nmt
