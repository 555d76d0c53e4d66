// ctest-label: engines
// The C interface over a recording engine: argument checks, configuration defaults and size thresholds,
// exception mapping and the per-thread error text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "korvel/nmt/translator.h"
#include "korvel_nmt_c.h"

namespace {

namespace fake = korvel::nmt::fake;

class NmtInterfaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fake::onCreate = fake::Throw::Nothing;
        fake::onTranslate = fake::Throw::Nothing;
        fake::lastConfig = {};
    }
    void TearDown() override { EXPECT_EQ(fake::liveTranslators, 0) << "a handle leaked"; }

    korvel_nmt_model_options model{sizeof(korvel_nmt_model_options), "/models/table.tsv", 0};
    korvel_nmt_config config{sizeof(korvel_nmt_config), nullptr, &model, nullptr, nullptr};
};

TEST(NmtRecordLayout, RecordsHaveTheDocumentedSizesAndOffsets) {
    EXPECT_EQ(sizeof(korvel_nmt_config), 40u);
    EXPECT_EQ(offsetof(korvel_nmt_config, option_a), 8u);
    EXPECT_EQ(offsetof(korvel_nmt_config, model), 16u);
    EXPECT_EQ(offsetof(korvel_nmt_config, option_b), 24u);
    EXPECT_EQ(offsetof(korvel_nmt_config, option_c), 32u);
    EXPECT_EQ(offsetof(korvel_nmt_option, value), 8u);
    EXPECT_EQ(offsetof(korvel_nmt_model_options, path), 8u);
    EXPECT_EQ(offsetof(korvel_nmt_model_options, option), 16u);
    EXPECT_STREQ(korvel_nmt_version(), "korvel-nmt 0.1.0");
}

TEST_F(NmtInterfaceTest, CreateWithoutModelPathFailsWithItsText) {
    korvel_nmt_translator* out = reinterpret_cast<korvel_nmt_translator*>(0x1);
    korvel_nmt_model_options emptyPath{sizeof(korvel_nmt_model_options), "", 0};
    korvel_nmt_model_options nullPath{sizeof(korvel_nmt_model_options), nullptr, 0};
    korvel_nmt_option a{sizeof(korvel_nmt_option), 3};
    korvel_nmt_config tooShort{16, &a, &model, nullptr, nullptr};  // covers option_a only
    korvel_nmt_config withEmpty{sizeof(korvel_nmt_config), nullptr, &emptyPath, nullptr, nullptr};
    korvel_nmt_config withNull{sizeof(korvel_nmt_config), nullptr, &nullPath, nullptr, nullptr};
    korvel_nmt_config noModel{sizeof(korvel_nmt_config), nullptr, nullptr, nullptr, nullptr};
    for (const korvel_nmt_config* candidate :
         {static_cast<const korvel_nmt_config*>(nullptr), static_cast<const korvel_nmt_config*>(&tooShort),
          static_cast<const korvel_nmt_config*>(&withEmpty), static_cast<const korvel_nmt_config*>(&withNull),
          static_cast<const korvel_nmt_config*>(&noModel)}) {
        EXPECT_EQ(korvel_nmt_create(candidate, &out), KORVEL_NMT_INVALID_ARGUMENT);
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(korvel_nmt_last_error(), "translator config: model.path is required");
    }
    EXPECT_EQ(korvel_nmt_create(&config, nullptr), KORVEL_NMT_INVALID_ARGUMENT);
}

// Each field is read only when its record's size covers it; values out of range take the defaults.
TEST_F(NmtInterfaceTest, ConfigurationFieldsFollowTheirSizeThresholdsAndDefaults) {
    struct Case {
        const char* name;
        uint64_t configSize;
        uint64_t modelSize;
        int32_t modelOption;
        uint64_t optionSize;  // for all three options
        int32_t a, b, c;
        int expectDevice, expectModelOption, expectBatch, expectThreads;
    };
    const Case cases[] = {
        {"all fields", 40, 24, 77, 16, -5, 9, 4, -5, 77, 9, 4},
        {"model record of 16 keeps the default option", 40, 16, 77, 16, 1, 2, 3, 1, 1024, 2, 3},
        {"model record of 20 reads the option", 40, 20, 77, 16, 1, 2, 3, 1, 77, 2, 3},
        {"model option 0 gives 1024", 40, 24, 0, 16, 0, 0, 0, 0, 1024, 256, 1},
        {"option b of -3 gives 256", 40, 24, -1, 16, 0, -3, 1, 0, 1024, 256, 1},
        {"option c below 2 gives 1", 40, 24, 5, 16, 0, 1, 0, 0, 5, 1, 1},
        {"option records of 11 bytes are not read", 40, 24, 5, 11, 7, 7, 7, 0, 5, 256, 1},
        {"option records of exactly 12 bytes are read", 40, 24, 5, 12, 7, 7, 7, 7, 5, 7, 7},
        {"config of 24 reads a and model only", 24, 24, 5, 16, 7, 7, 7, 7, 5, 256, 1},
        {"config of 32 adds b", 32, 24, 5, 16, 7, 7, 7, 7, 5, 7, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        korvel_nmt_option a{test.optionSize, test.a}, b{test.optionSize, test.b}, c{test.optionSize, test.c};
        korvel_nmt_model_options m{test.modelSize, "/m.tsv", test.modelOption};
        korvel_nmt_config cfg{test.configSize, &a, &m, &b, &c};
        korvel_nmt_translator* out = nullptr;
        ASSERT_EQ(korvel_nmt_create(&cfg, &out), KORVEL_NMT_OK);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(fake::lastConfig.device, test.expectDevice);
        EXPECT_EQ(fake::lastConfig.model.path, "/m.tsv");
        EXPECT_EQ(fake::lastConfig.model.max_input_bytes, test.expectModelOption);
        EXPECT_EQ(fake::lastConfig.max_batch_size, test.expectBatch);
        EXPECT_EQ(fake::lastConfig.threads, test.expectThreads);
        EXPECT_FALSE(fake::lastConfig.use_gpu);
        korvel_nmt_destroy(out);
    }
}

TEST_F(NmtInterfaceTest, EngineExceptionsBecomeCodesAndTexts) {
    struct Case {
        fake::Throw what;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {fake::Throw::BadAlloc, KORVEL_NMT_OUT_OF_MEMORY, "out of memory"},
        {fake::Throw::InvalidArgument, KORVEL_NMT_INVALID_ARGUMENT, "engine rejected the argument"},
        {fake::Throw::Runtime, KORVEL_NMT_FAILURE, "engine failed"},
        {fake::Throw::Integer, KORVEL_NMT_FAILURE, "unknown error"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        fake::onCreate = test.what;
        korvel_nmt_translator* out = nullptr;
        EXPECT_EQ(korvel_nmt_create(&config, &out), test.code);
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(korvel_nmt_last_error(), test.text);
        fake::onCreate = fake::Throw::Nothing;

        ASSERT_EQ(korvel_nmt_create(&config, &out), KORVEL_NMT_OK);
        fake::onTranslate = test.what;
        const char* texts[] = {"a"};
        korvel_nmt_result* result = reinterpret_cast<korvel_nmt_result*>(0x1);
        EXPECT_EQ(korvel_nmt_translate(out, texts, 1, "en", "fr", &result), test.code);
        EXPECT_EQ(result, nullptr);
        EXPECT_STREQ(korvel_nmt_last_error(), test.text);
        fake::onTranslate = fake::Throw::Nothing;
        korvel_nmt_destroy(out);
    }
}

TEST_F(NmtInterfaceTest, TranslatePassesTextsAndLanguagesInOrder) {
    korvel_nmt_translator* translator = nullptr;
    ASSERT_EQ(korvel_nmt_create(&config, &translator), KORVEL_NMT_OK);
    korvel_nmt_result* out = nullptr;

    EXPECT_EQ(korvel_nmt_translate(nullptr, nullptr, 0, "en", "fr", &out), KORVEL_NMT_INVALID_ARGUMENT);
    EXPECT_EQ(korvel_nmt_translate(translator, nullptr, 0, "en", "fr", nullptr), KORVEL_NMT_INVALID_ARGUMENT);
    EXPECT_EQ(korvel_nmt_translate(translator, nullptr, 2, "en", "fr", &out), KORVEL_NMT_INVALID_ARGUMENT);

    // count 0 with no array: the engine gets an empty list.
    ASSERT_EQ(korvel_nmt_translate(translator, nullptr, 0, "en", "fr", &out), KORVEL_NMT_OK);
    EXPECT_TRUE(fake::lastTexts.empty());
    EXPECT_EQ(korvel_nmt_result_count(out), 0u);
    korvel_nmt_result_destroy(out);

    const char* texts[] = {"one", nullptr, "three"};
    ASSERT_EQ(korvel_nmt_translate(translator, texts, 3, nullptr, nullptr, &out), KORVEL_NMT_OK);
    EXPECT_EQ(fake::lastTexts, (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(fake::lastFirst, "");
    EXPECT_EQ(fake::lastSecond, "");
    korvel_nmt_result_destroy(out);

    ASSERT_EQ(korvel_nmt_translate(translator, texts, 1, "en-US", "fr-FR", &out), KORVEL_NMT_OK);
    EXPECT_EQ(fake::lastFirst, "en-US");
    EXPECT_EQ(fake::lastSecond, "fr-FR");
    korvel_nmt_destroy(translator);  // results outlive their translator
    ASSERT_EQ(korvel_nmt_result_count(out), 1u);
    EXPECT_STREQ(korvel_nmt_result_text(out, 0), "<one>");
    EXPECT_STREQ(korvel_nmt_result_language(out, 0), "fr-FR");
    EXPECT_EQ(korvel_nmt_result_text(out, 1), nullptr);
    EXPECT_EQ(korvel_nmt_result_language(out, 1), nullptr);
    korvel_nmt_result_destroy(out);

    EXPECT_EQ(korvel_nmt_result_count(nullptr), 0u);
    EXPECT_EQ(korvel_nmt_result_text(nullptr, 0), nullptr);
    EXPECT_EQ(korvel_nmt_result_language(nullptr, 0), nullptr);
    korvel_nmt_result_destroy(nullptr);
    korvel_nmt_destroy(nullptr);
}

TEST_F(NmtInterfaceTest, LastErrorIsPerThreadAndSurvivesSuccess) {
    std::string otherThreadBefore, otherThreadAfter;
    std::thread([&] { otherThreadBefore = korvel_nmt_last_error(); }).join();
    EXPECT_EQ(otherThreadBefore, "");

    korvel_nmt_translator* out = nullptr;
    ASSERT_EQ(korvel_nmt_create(nullptr, &out), KORVEL_NMT_INVALID_ARGUMENT);
    std::thread([&] {
        fake::onCreate = fake::Throw::Runtime;
        korvel_nmt_translator* mine = nullptr;
        korvel_nmt_create(&config, &mine);
        otherThreadAfter = korvel_nmt_last_error();
        fake::onCreate = fake::Throw::Nothing;
    }).join();
    EXPECT_EQ(otherThreadAfter, "engine failed");
    EXPECT_STREQ(korvel_nmt_last_error(), "translator config: model.path is required");

    ASSERT_EQ(korvel_nmt_create(&config, &out), KORVEL_NMT_OK);
    EXPECT_STREQ(korvel_nmt_last_error(), "translator config: model.path is required");
    // Argument checks that return 1 leave the text alone.
    EXPECT_EQ(korvel_nmt_translate(out, nullptr, 1, "", "", nullptr), KORVEL_NMT_INVALID_ARGUMENT);
    EXPECT_STREQ(korvel_nmt_last_error(), "translator config: model.path is required");
    korvel_nmt_destroy(out);
}

}  // namespace
