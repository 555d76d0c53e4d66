// ctest-label: engines
// The shipped pair of libraries, loaded the way a host process loads them: the interface finds the engine
// through its own RUNPATH, and the phrase-table engine translates, falls back and fails as documented.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "korvel_nmt_c.h"

namespace {

namespace fs = std::filesystem;

struct Api {
    void* handle = nullptr;
    decltype(&korvel_nmt_create) create = nullptr;
    decltype(&korvel_nmt_destroy) destroy = nullptr;
    decltype(&korvel_nmt_translate) translate = nullptr;
    decltype(&korvel_nmt_result_text) text = nullptr;
    decltype(&korvel_nmt_result_language) language = nullptr;
    decltype(&korvel_nmt_result_count) count = nullptr;
    decltype(&korvel_nmt_result_destroy) destroyResult = nullptr;
    decltype(&korvel_nmt_last_error) lastError = nullptr;

    explicit Api(const fs::path& library) {
        handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<decltype(create)>(dlsym(handle, "korvel_nmt_create"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(handle, "korvel_nmt_destroy"));
        translate = reinterpret_cast<decltype(translate)>(dlsym(handle, "korvel_nmt_translate"));
        text = reinterpret_cast<decltype(text)>(dlsym(handle, "korvel_nmt_result_text"));
        language = reinterpret_cast<decltype(language)>(dlsym(handle, "korvel_nmt_result_language"));
        count = reinterpret_cast<decltype(count)>(dlsym(handle, "korvel_nmt_result_count"));
        destroyResult = reinterpret_cast<decltype(destroyResult)>(dlsym(handle, "korvel_nmt_result_destroy"));
        lastError = reinterpret_cast<decltype(lastError)>(dlsym(handle, "korvel_nmt_last_error"));
    }
};

class NmtLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/nmt-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    int create(Api& api, const std::string& path, korvel_nmt_translator** out) {
        korvel_nmt_model_options model{sizeof model, path.c_str(), 0};
        korvel_nmt_config config{sizeof config, nullptr, &model, nullptr, nullptr};
        return api.create(&config, out);
    }

    fs::path root;
};

// Installed as <prefix>/bin/libkorvel_nmt_c.so beside <prefix>/lib/libkorvel_nmt.so, the interface still
// finds its engine: "../lib" is on its RUNPATH, no environment needed.
TEST_F(NmtLibraryTest, FindsTheEngineInTheSiblingLibDirectory) {
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    fs::copy_file(NMT_C_PATH, root / "bin" / fs::path(NMT_C_PATH).filename());
    fs::copy_file(NMT_PATH, root / "lib" / fs::path(NMT_PATH).filename());
    Api api(root / "bin" / fs::path(NMT_C_PATH).filename());
    ASSERT_NE(api.handle, nullptr) << dlerror();
    ASSERT_NE(api.create, nullptr);
    korvel_nmt_translator* translator = nullptr;
    EXPECT_EQ(create(api, "/nonexistent.tsv", &translator), KORVEL_NMT_FAILURE)
        << "the engine itself answered";
}

TEST_F(NmtLibraryTest, PhraseTableTranslatesAndUnknownTextIsTaggedWithTheTarget) {
    Api api(NMT_C_PATH);
    ASSERT_NE(api.handle, nullptr) << dlerror();
    fs::path table = root / "table.tsv";
    std::ofstream(table) << "# source\ttarget\ttranslation\nhello\tfr-FR\tbonjour\nhello\tde-DE\thallo\r\n";
    korvel_nmt_translator* translator = nullptr;
    ASSERT_EQ(create(api, table.string(), &translator), KORVEL_NMT_OK) << api.lastError();
    const char* texts[] = {"hello", "good night"};
    korvel_nmt_result* result = nullptr;
    ASSERT_EQ(api.translate(translator, texts, 2, "en-US", "fr-FR", &result), KORVEL_NMT_OK);
    ASSERT_EQ(api.count(result), 2u);
    EXPECT_STREQ(api.text(result, 0), "bonjour");
    EXPECT_STREQ(api.text(result, 1), "[fr-FR] good night");
    EXPECT_STREQ(api.language(result, 1), "fr-FR");
    api.destroyResult(result);
    ASSERT_EQ(api.translate(translator, texts, 1, "en-US", "de-DE", &result), KORVEL_NMT_OK);
    EXPECT_STREQ(api.text(result, 0), "hallo");
    api.destroyResult(result);
    EXPECT_EQ(api.translate(translator, texts, 1, "en-US", nullptr, &result), KORVEL_NMT_INVALID_ARGUMENT);
    EXPECT_STREQ(api.lastError(), "target language is required");
    api.destroy(translator);
}

// A text is covered by its longest entries: the whole text, then phrases, then words. What the table lacks
// stays as it was, and only a text of which no word is in the table is tagged.
TEST_F(NmtLibraryTest, TextsAreCoveredByTheirLongestEntries) {
    Api api(NMT_C_PATH);
    ASSERT_NE(api.handle, nullptr) << dlerror();
    fs::path table = root / "table.tsv";
    std::ofstream(table) << "sunday\tfr-FR\tdimanche\npurple\tfr-FR\tviolet\nnext\tfr-FR\tsuivant\n"
                            "page\tfr-FR\tpage\nnext page\tfr-FR\tpage suivante\n"
                            "please\tfr-FR\ts'il vous plaît\ntoday\tfr-FR\taujourd'hui\n"
                            "good night!\tfr-FR\tbonne nuit !\nopen\tfr-FR\touvrir\n"
                            "open the next page\tfr-FR\touvrez la page suivante\n";
    korvel_nmt_translator* translator = nullptr;
    ASSERT_EQ(create(api, table.string(), &translator), KORVEL_NMT_OK) << api.lastError();
    struct Case {
        const char* text;
        const char* target;
        const char* translation;
    };
    const Case cases[] = {
        {"sunday purple", "fr-FR", "dimanche violet"},
        {"Sunday purple.", "fr-FR", "Dimanche violet."},
        {"next page", "fr-FR", "page suivante"},
        {"next page please", "fr-FR", "page suivante s'il vous plaît"},
        {"Please, next  page!", "fr-FR", "S'il vous plaît, page suivante!"},
        {"next, page", "fr-FR", "suivant, page"},
        {"the next page today", "fr-FR", "the page suivante aujourd'hui"},
        {"open the next page", "fr-FR", "ouvrez la page suivante"},
        {"OPEN the next page", "fr-FR", "Ouvrez la page suivante"},
        {"good night!", "fr-FR", "bonne nuit !"},
        {"good night", "fr-FR", "[fr-FR] good night"},
        {"sundays", "fr-FR", "[fr-FR] sundays"},
        {"", "fr-FR", "[fr-FR] "},
        {"sunday purple", "de-DE", "[de-DE] sunday purple"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        const char* texts[] = {test.text};
        korvel_nmt_result* result = nullptr;
        ASSERT_EQ(api.translate(translator, texts, 1, "en-US", test.target, &result), KORVEL_NMT_OK);
        EXPECT_STREQ(api.text(result, 0), test.translation);
        EXPECT_STREQ(api.language(result, 0), test.target);
        api.destroyResult(result);
    }
    api.destroy(translator);
}

TEST_F(NmtLibraryTest, UnusableModelsFailWithTheirCodes) {
    Api api(NMT_C_PATH);
    ASSERT_NE(api.handle, nullptr) << dlerror();
    fs::path malformed = root / "bad.tsv";
    std::ofstream(malformed) << "only one field\n";
    korvel_nmt_translator* translator = nullptr;
    EXPECT_EQ(create(api, (root / "missing.tsv").string(), &translator), KORVEL_NMT_FAILURE);
    EXPECT_STREQ(api.lastError(), "translation model not found");
    EXPECT_EQ(create(api, malformed.string(), &translator), KORVEL_NMT_INVALID_ARGUMENT);
    EXPECT_STREQ(api.lastError(), "translation model line 1 is malformed");
    EXPECT_EQ(translator, nullptr);
}

}  // namespace
