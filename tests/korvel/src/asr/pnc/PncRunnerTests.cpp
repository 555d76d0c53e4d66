// ctest-label: asr
// WordPiece tokenisation and the punctuation runner: windows over long transcripts and the rebuilding of
// the text from labels (the labels come from a hook in place of the random network).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncoderHarness.h"
#include "asr/pnc/pnc_model.h"
#include "asr/pnc/pnc_runner.h"
#include "asr/pnc/wordpiece_tokenizer.h"
#include "auxiliary_models.h"
#include "runtime/ggml/backend.h"

namespace korvel_test {
namespace {

using korvel::asr::pnc::PncModel;
using korvel::asr::pnc::PncRunner;
using korvel::asr::pnc::WordPieceTokenizer;
using Tokens = std::vector<WordPieceTokenizer::Token>;

const std::string kPncModel = std::string(VINTRA_TEST_MODELS_DIR) + "/pnc.gguf";

std::string ids_of(const Tokens& tokens) {
    std::string s;
    for (const auto& t : tokens)
        s += std::to_string(t.id) + ":" + std::to_string(t.word_index) + (t.continuation ? "+" : "") + " ";
    return s;
}

TEST(WordPieceTokenizer, MatchesLongestPiecesByteForByte) {
    // ids: 0 [PAD], 1 [UNK], 2 [CLS], 3 [SEP], then the pieces.
    const std::vector<std::string> with_hello = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "hello", "##lo", "hel", "world"};
    const std::vector<std::string> without_hello = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "##lo", "hel", "world"};
    const WordPieceTokenizer a(with_hello, 2, 3, 0, 1, 200), b(without_hello, 2, 3, 0, 1, 200);
    EXPECT_EQ(ids_of(a.tokenize("hello")), "4:0 ");
    EXPECT_EQ(ids_of(b.tokenize("hello")), "5:0 4:0+ ");
    EXPECT_EQ(ids_of(a.tokenize("xyz")), "1:0 ");
    EXPECT_EQ(ids_of(a.tokenize("Hello world")), "1:0 7:1 ");
    // A word with a part no piece matches drops the pieces found for it; word indices go on.
    EXPECT_EQ(ids_of(b.tokenize("helx hello")), "1:0 5:1 4:1+ ");
    EXPECT_EQ(ids_of(a.tokenize("  \t\n")), "");

    std::vector<std::string> long_words = with_hello;
    long_words.push_back(std::string(200, 'a'));
    long_words.push_back(std::string(201, 'a'));
    const WordPieceTokenizer c(long_words, 2, 3, 0, 1, 200);
    EXPECT_EQ(ids_of(c.tokenize(std::string(200, 'a'))), "8:0 ");
    EXPECT_EQ(ids_of(c.tokenize(std::string(201, 'a'))), "1:0 ");
}

class PncRunnerTest : public ::testing::Test {
  protected:
    void load(const std::string& path) {
        model_ = std::make_unique<PncModel>(manager_, path, korvel::asr::BatchingConfig{});
        runner_ = std::make_unique<PncRunner>(model_.get());
    }
    // Labels by model position (including [CLS] at 0 and [SEP] at the end); unspecified positions 0.
    void answer(std::vector<int> punct, std::vector<int> capit) {
        model_->set_infer_hook([this, punct, capit](const int*, int n, std::vector<int>& p, std::vector<int>& c) {
            calls_.push_back(n);
            p.assign(size_t(n), 0);
            c.assign(size_t(n), 0);
            for (size_t i = 0; i < punct.size() && i < size_t(n); ++i) p[i] = punct[i];
            for (size_t i = 0; i < capit.size() && i < size_t(n); ++i) c[i] = capit[i];
            return true;
        });
    }

    ggml_runtime::BackendManager manager_{ggml_runtime::Params{}};
    std::unique_ptr<PncModel> model_;
    std::unique_ptr<PncRunner> runner_;
    std::vector<int> calls_;
};

// pnc.gguf: punctuation labels O , . ?  and capitalisation labels O U.
TEST_F(PncRunnerTest, RebuildsWordsFromTheirFirstAndLastTokenLabels) {
    load(kPncModel);
    answer({0, 0, 0, 3, 0}, {0, 1, 0, 0, 0});
    EXPECT_EQ(runner_->postprocess("how are you"), "How are you?");

    // thank ##s ##s: capitalisation from the first piece, punctuation from the third.
    answer({0, 1, 1, 2, 0}, {0, 0, 1, 1, 0});
    EXPECT_EQ(runner_->postprocess("thankss"), "thankss.");
    answer({0, 0, 0, 0, 0}, {0, 1, 0, 0, 0});
    EXPECT_EQ(runner_->postprocess("thankss"), "Thankss");

    answer({}, {});
    EXPECT_EQ(runner_->postprocess("  a\tb\n"), "a b");
    calls_.clear();
    EXPECT_EQ(runner_->postprocess(""), "");
    EXPECT_EQ(runner_->postprocess(" \t "), " \t ");
    EXPECT_TRUE(calls_.empty());
}

std::string repeated(const std::string& word, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + word;
    return s;
}

TEST_F(PncRunnerTest, ShortWindowsAreBackToBack) {
    load(kPncModel);
    answer({}, {});
    runner_->postprocess(repeated("hello", 300));
    EXPECT_EQ(calls_, (std::vector<int>{128, 128, 50}));
}

TEST_F(PncRunnerTest, LongWindowsOverlapAndKeepTheirMiddles) {
    TempModelDir dir;
    korvel::testmodels::PncRecipe r;
    r.positions = 256;
    r.max_seq_length = 256;
    korvel::testmodels::GgufModelWriter w;
    korvel::testmodels::WeightSource src(3);
    korvel::testmodels::fill_pnc_model(w, src, r);
    w.write(dir.file("pnc256.gguf"));
    load(dir.file("pnc256.gguf"));
    // The first window marks its words with ",", the second with ".".
    int window = 0;
    model_->set_infer_hook([&](const int*, int n, std::vector<int>& p, std::vector<int>& c) {
        calls_.push_back(n);
        p.assign(size_t(n), ++window);
        c.assign(size_t(n), 0);
        return true;
    });
    const std::string out = runner_->postprocess(repeated("hello", 400));
    EXPECT_EQ(calls_, (std::vector<int>{256, 212}));
    EXPECT_EQ(out, repeated("hello,", 222) + " " + repeated("hello.", 178));
}

}  // namespace
}  // namespace korvel_test
