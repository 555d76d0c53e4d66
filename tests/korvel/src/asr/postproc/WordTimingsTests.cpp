// ctest-label: asr
// Re-alignment of recognised words to normalised output words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asr/postproc/word_timings.h"

namespace {

using korvel::asr::WordTiming;
using korvel::asr::postproc::update_word_timings;

std::vector<WordTiming> words(std::initializer_list<const char*> texts) {
    std::vector<WordTiming> out;
    int64_t t = 0;
    float c = 0.5f;
    for (const char* w : texts) {
        out.push_back({w, t, t + 10, c});
        t += 10;
        c += 0.1f;
    }
    return out;
}

std::string show(const std::vector<WordTiming>& ws) {
    std::string s;
    for (const auto& w : ws)
        s += w.word + "[" + std::to_string(w.start_frame) + "," + std::to_string(w.end_frame) + "]" +
             std::to_string(int(w.confidence * 100 + 0.5f)) + " ";
    return s;
}

TEST(WordTimings, ReplacesRecognisedWordsByTheirNormalisedForms) {
    const struct {
        const char* what;
        std::vector<WordTiming> in;
        std::string alignment;
        std::string out;
    } cases[] = {
        {"currency: one group", words({"twenty", "five", "dollars"}),
         "Token:\t0\ttwenty five dollars\nWord:\t-\t$25\t0\n", "$25[0,30]60 "},
        {"number merge", words({"twenty", "five", "dollars"}), "Token:\t0\ttwenty five dollars\nWord:\t-\t25\t0\n",
         "25[0,30]60 "},
        {"negative number merge", words({"minus", "five"}), "Token:\t0\tminus five\nWord:\t-\t-5\t0\n",
         "-5[0,20]55 "},
        {"abbreviation and exact pair", words({"doctor", "smith"}),
         "Token:\t0\tdoctor smith\nWord:\t-\tDr.\t0\nWord:\t-\tSmith\t0\n", "Dr.[0,10]50 Smith[10,20]60 "},
        {"one word, three characters", words({"hundred"}),
         "Token:\t0\thundred\nWord:\t-\t1\t0\nWord:\t-\t0\t0\nWord:\t-\t0\t0\n", "1[0,3]50 0[3,6]50 0[6,10]50 "},
        {"five words to two groups", words({"aa", "bb", "cc", "dd", "ee"}),
         "Token:\t0\taa bb cc dd ee\nWord:\t-\tXx\t0\nWord:\t-\tYy\t0\n", "Xx[0,30]60 Yy[30,50]85 "},
        {"output lines only", words({"a", "b"}), "Word:\t-\tA\t0\n", "a[0,10]50 b[10,20]60 "},
        {"CR LF lines", words({"doctor", "smith"}), "Token:\t0\tdoctor smith\r\nWord:\t-\tDr.\t0\r\nWord:\t-\tSmith\t0\r\n",
         "Dr.[0,10]50 Smith[10,20]60 "},
        {"bad lines ignored", words({"twenty", "five"}),
         "Token:\tx\ttwenty\nToken:\t99999999999\ttwenty\nWord:\t-\t20\nToken:\t 1\ttwenty five\nWord:\t-\t25\t+1\n",
         "25[0,20]55 "},
        {"unmatched words dropped", words({"uh", "twenty", "five"}),
         "Token:\t0\tzzz\nWord:\t-\tq\t0\nToken:\t1\ttwenty five\nWord:\t-\t25\t1\n", "25[10,30]65 "},
        {"nothing placed", words({"a"}), "Token:\t0\tzzz\nWord:\t-\tq\t0\n", "a[0,10]50 "},
    };
    for (const auto& c : cases) {
        std::vector<WordTiming> ws = c.in;
        update_word_timings(ws, c.alignment);
        EXPECT_EQ(show(ws), c.out) << c.what;
    }
}

TEST(WordTimings, EmptyInputsChangeNothing) {
    std::vector<WordTiming> none;
    update_word_timings(none, "Token:\t0\ta\nWord:\t-\tA\t0\n");
    EXPECT_TRUE(none.empty());
    std::vector<WordTiming> ws = words({"a"});
    update_word_timings(ws, "");
    EXPECT_EQ(show(ws), "a[0,10]50 ");
}

}  // namespace
