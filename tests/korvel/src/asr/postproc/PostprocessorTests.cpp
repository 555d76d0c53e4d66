// ctest-label: asr
// The post-processor: final passes, the construction paths and their warnings, profanity on text and
// words, PnC through its model, and the timing lines (read in processes of their own).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvel/asr/postprocessor.h"
#include "runtime/ggml/backend.h"

namespace {

using korvel::asr::AsrRequestOptions;
using korvel::asr::BatchingConfig;
using korvel::asr::PostprocConfig;
using korvel::asr::WordTiming;
using korvel::asr::postproc::Postprocessor;

const std::string kPncModel = std::string(VINTRA_TEST_MODELS_DIR) + "/pnc.gguf";

AsrRequestOptions options(bool punctuation, bool profanity = false) {
    AsrRequestOptions o;
    o.automatic_punctuation = punctuation;
    o.profanity_filter = profanity;
    return o;
}

std::string apply(const Postprocessor& p, const std::string& text, bool punctuation) {
    return p.apply(text, options(punctuation), nullptr, "en");
}

TEST(Postprocessor, FinalPasses) {
    const Postprocessor p(PostprocConfig{}, nullptr, false, BatchingConfig{});
    EXPECT_EQ(apply(p, "", false), "");
    EXPECT_EQ(apply(p, "", true), "");
    EXPECT_EQ(apply(p, "Hello,  world!", false), "hello world");
    EXPECT_EQ(apply(p, "  It's a WELL-known 50% (rise).  ", false), "it's a well-known 50% rise");
    EXPECT_EQ(apply(p, "a.b\tC", false), "ab\tc");
    EXPECT_EQ(apply(p, "Hello , world . Next", true), "Hello, world. Next");
    EXPECT_EQ(apply(p, "see ( this ) and [ that ] - ok", true), "see (this) and [that]-ok");
    EXPECT_EQ(apply(p, "It ends with ( ", true), "It ends with (");
    EXPECT_EQ(p.pnc_batch_metrics().batches, 0u);
    EXPECT_EQ(p.pnc_batch_metrics().items, 0u);
}

TEST(Postprocessor, APunctuatingRecognitionModelSkipsPnc) {
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    PostprocConfig cfg;
    cfg.pnc_model_path = kPncModel;
    testing::internal::CaptureStderr();
    const Postprocessor p(cfg, &manager, true, BatchingConfig{});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[pnc] WARNING: model emits its own punctuation/capitalization; ignoring --pnc-model"),
              std::string::npos)
        << err;
    EXPECT_EQ(apply(p, "Hello , world .", true), "Hello, world.");
    EXPECT_EQ(p.pnc_batch_metrics().items, 0u);
}

TEST(Postprocessor, APncPathWithoutBackendWarnsAndRunsWithoutPnc) {
    PostprocConfig cfg;
    cfg.pnc_model_path = kPncModel;
    testing::internal::CaptureStderr();
    const Postprocessor p(cfg, nullptr, false, BatchingConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pnc] WARNING: --pnc-model set but no backend; PnC disabled.\n");
    EXPECT_EQ(apply(p, "how are you", true), "how are you");
}

TEST(Postprocessor, PunctuationRunsThroughThePncModel) {
    ggml_runtime::BackendManager manager{ggml_runtime::Params{}};
    PostprocConfig cfg;
    cfg.pnc_model_path = kPncModel;
    const Postprocessor p(cfg, &manager, false, BatchingConfig{});
    const std::string out = apply(p, "how are you", true);
    EXPECT_EQ(p.pnc_batch_metrics().items, 1u);
    // Whatever the random labels add, the words stay in order.
    std::string letters;
    for (char c : out)
        if (c >= 'a' && c <= 'z') letters += c;
        else if (c >= 'A' && c <= 'Z') letters += char(c - 'A' + 'a');
    EXPECT_EQ(letters, "howareyou");
    EXPECT_EQ(apply(p, "how are you", false), "how are you");
    EXPECT_EQ(p.pnc_batch_metrics().items, 1u);
}

TEST(Postprocessor, ItnDirectoryOnlyWarnsAndChangesNothing) {
    PostprocConfig cfg;
    cfg.itn_model_dir = "/models/itn";
    testing::internal::CaptureStderr();
    const Postprocessor p(cfg, nullptr, false, BatchingConfig{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[itn] WARNING: --itn-model-dir set (/models/itn) but this build has no ITN support (configure with "
              "-DKORVEL_WITH_NORM=ON). ITN disabled.\n");
    const Postprocessor plain(PostprocConfig{}, nullptr, false, BatchingConfig{});
    for (bool punct : {false, true}) {
        std::vector<WordTiming> a = {{"twenty", 0, 4, 0.5f}}, b = a;
        EXPECT_EQ(p.apply("Twenty five ,", options(punct), &a, "en"),
                  plain.apply("Twenty five ,", options(punct), &b, "en"));
        EXPECT_EQ(a[0].word, b[0].word);
    }
}

class ProfanityPostprocessorTest : public ::testing::Test {
  protected:
    ProfanityPostprocessorTest() {
        char tmpl[] = "/tmp/postproc-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~ProfanityPostprocessorTest() override { std::filesystem::remove_all(dir_); }
    std::string list(const std::string& content) {
        std::ofstream(dir_ + "/words.txt") << content;
        return dir_ + "/words.txt";
    }
    std::string dir_;
};

TEST_F(ProfanityPostprocessorTest, MasksTextAndWordsOnlyWhenAsked) {
    PostprocConfig cfg;
    cfg.profanity_words_path = list("darn\n");
    const Postprocessor p(cfg, nullptr, false, BatchingConfig{});
    std::vector<WordTiming> words = {{"darn", 0, 2, 1.0f}, {"it", 2, 3, 1.0f}};
    EXPECT_EQ(p.apply_cpu("darn  it", options(false, true), &words, "en"), "d*** it");
    EXPECT_EQ(words[0].word, "d***");
    EXPECT_EQ(words[1].word, "it");
    words[0].word = "darn";
    EXPECT_EQ(p.apply_cpu("darn  it", options(false, false), &words, "en"), "darn  it");
    EXPECT_EQ(words[0].word, "darn");
}

TEST_F(ProfanityPostprocessorTest, AnEmptyListLeavesTextAndWordsUntouched) {
    PostprocConfig cfg;
    cfg.profanity_words_path = list("\n");
    const Postprocessor p(cfg, nullptr, false, BatchingConfig{});
    std::vector<WordTiming> words = {{"darn", 0, 2, 1.0f}};
    EXPECT_EQ(p.apply_cpu("  darn  it ", options(false, true), &words, "en"), "  darn  it ");
    EXPECT_EQ(words[0].word, "darn");
}

// The timing switch is read once per process, so each case runs in a fresh child.
TEST(PostprocessorTiming, TimingLinesWhenTheVariableIsSet) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("KORVEL_TIMING", "", 1);
            const Postprocessor p(PostprocConfig{}, nullptr, false, BatchingConfig{});
            p.apply("Hello world", options(false), nullptr, "en");
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "\\[timing\\] postproc-cpu chars=11 profanity=[0-9]+\\.[0-9][0-9] itn=[0-9]+\\.[0-9][0-9] ms\n"
        "\\[timing\\] postproc-dispatch queue=[0-9]+\\.[0-9][0-9] pnc=[0-9]+\\.[0-9][0-9] total=[0-9]+\\.[0-9][0-9] ms\n");
}

TEST(PostprocessorTiming, NoTimingLinesWithoutTheVariable) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("KORVEL_TIMING");
            const Postprocessor p(PostprocConfig{}, nullptr, false, BatchingConfig{});
            p.apply("Hello world", options(false), nullptr, "en");
            std::fputs("end\n", stderr);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^end\n$");
}

}  // namespace
