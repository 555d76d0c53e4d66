// ctest-label: engines
// The phrase table bundled with the trained tiny model, through the shipped translation interface: every
// word of the model's own vocabulary has its translation, so what the model can hear reads as French.

#include <gtest/gtest.h>

#include <gguf.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvel_nmt_c.h"

namespace {

const std::string kFixtures = VINTRA_FIXTURE_MODELS_DIR;

// The word pieces of the model's tokenizer ("▁word"), without their word mark.
std::vector<std::string> modelWords(const std::string& model) {
    gguf_init_params params{true, nullptr};
    gguf_context* file = gguf_init_from_file(model.c_str(), params);
    if (!file) return {};
    std::vector<std::string> words;
    const int64_t key = gguf_find_key(file, "asr.tokenizer.vocab");
    const std::string mark = "\xE2\x96\x81";
    for (size_t i = 0; key >= 0 && i < gguf_get_arr_n(file, key); ++i) {
        const std::string piece = gguf_get_arr_str(file, key, i);
        if (piece.size() > mark.size() && piece.compare(0, mark.size(), mark) == 0) words.push_back(piece.substr(mark.size()));
    }
    gguf_free(file);
    return words;
}

class BundledTable {
  public:
    BundledTable() {
        const std::string path = kFixtures + "/tiny-ctc-en-phrases.tsv";
        korvel_nmt_model_options model{sizeof model, path.c_str(), 65536};
        korvel_nmt_config config{sizeof config, nullptr, &model, nullptr, nullptr};
        EXPECT_EQ(korvel_nmt_create(&config, &translator_), KORVEL_NMT_OK) << korvel_nmt_last_error();
    }
    ~BundledTable() { korvel_nmt_destroy(translator_); }

    std::string french(const std::string& text) const {
        const char* texts[] = {text.c_str()};
        korvel_nmt_result* result = nullptr;
        if (korvel_nmt_translate(translator_, texts, 1, "en-US", "fr-FR", &result) != KORVEL_NMT_OK)
            return korvel_nmt_last_error();
        std::string out = korvel_nmt_result_text(result, 0);
        korvel_nmt_result_destroy(result);
        return out;
    }

  private:
    korvel_nmt_translator* translator_ = nullptr;
};

TEST(BundledPhraseTable, EveryWordTheModelKnowsIsTranslated) {
    const std::vector<std::string> words = modelWords(kFixtures + "/tiny-ctc-en.gguf");
    ASSERT_EQ(words.size(), 47u) << "the model's vocabulary could not be read";
    BundledTable table;
    for (const std::string& word : words) {
        const std::string french = table.french(word);
        EXPECT_EQ(french.find('['), std::string::npos) << word << " -> " << french;
        EXPECT_FALSE(french.empty()) << word;
    }
}

// The held-out sentences are what the model is tested on; each comes back translated as a whole, word by
// word where no phrase covers it.
TEST(BundledPhraseTable, SentencesOfTheModelsWordsReadAsFrench) {
    BundledTable table;
    EXPECT_EQ(table.french("sunday purple"), "dimanche violet");
    EXPECT_EQ(table.french("Next page, please."), "Page suivante, s'il vous plaît.");
    std::ifstream heldOut(VINTRA_HELD_OUT_LIST);
    ASSERT_TRUE(heldOut) << VINTRA_HELD_OUT_LIST;
    int sentences = 0;
    for (std::string line; std::getline(heldOut, line);) {
        if (line.empty() || line[0] == '#') continue;
        const std::string text = line.substr(line.rfind('\t') + 1);
        const std::string french = table.french(text);
        EXPECT_EQ(french.find('['), std::string::npos) << text << " -> " << french;
        ++sentences;
    }
    EXPECT_GT(sentences, 100);
}

}  // namespace
