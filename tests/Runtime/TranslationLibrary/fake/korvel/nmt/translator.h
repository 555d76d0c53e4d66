// A recording stand-in of the translation engine for the interface tests: it keeps the configuration it
// was built with and the arguments of each call, and throws whatever a test asks for.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::nmt {

struct ModelConfig {
    std::string path;
    int max_input_bytes = 1024;
};

struct TranslatorConfig {
    int device = 0;
    ModelConfig model;
    int max_batch_size = 256;
    int threads = 1;
    bool use_gpu = false;
};

struct TranslationItem {
    std::string text;
    std::string language;
};

namespace fake {
enum class Throw { Nothing, BadAlloc, InvalidArgument, Runtime, Integer };
inline Throw onCreate = Throw::Nothing;
inline Throw onTranslate = Throw::Nothing;
inline TranslatorConfig lastConfig;
inline std::vector<std::string> lastTexts;
inline std::string lastFirst, lastSecond;
inline int liveTranslators = 0;

inline void raise(Throw what) {
    switch (what) {
        case Throw::Nothing:
            return;
        case Throw::BadAlloc:
            throw std::bad_alloc();
        case Throw::InvalidArgument:
            throw std::invalid_argument("engine rejected the argument");
        case Throw::Runtime:
            throw std::runtime_error("engine failed");
        case Throw::Integer:
            throw 42;
    }
}
}  // namespace fake

class Translator {
  public:
    explicit Translator(TranslatorConfig config) {
        fake::lastConfig = config;
        fake::raise(fake::onCreate);
        ++fake::liveTranslators;
    }
    ~Translator() { --fake::liveTranslators; }

    std::vector<TranslationItem> translate(const std::vector<std::string>& texts, const std::string& first,
                                           const std::string& second) const {
        fake::lastTexts = texts;
        fake::lastFirst = first;
        fake::lastSecond = second;
        fake::raise(fake::onTranslate);
        std::vector<TranslationItem> items;
        for (const auto& text : texts) items.push_back({"<" + text + ">", second});
        return items;
    }
};

}  // namespace korvel::nmt
