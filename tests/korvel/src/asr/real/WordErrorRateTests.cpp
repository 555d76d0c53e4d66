// ctest-label: asr-real
// Word error counting of the real-speech tests: word-level edit distance over the reference words.
#include <gtest/gtest.h>

#include "RealSpeech.h"

namespace korvel_test::real {
namespace {

TEST(WordErrors, CountsSubstitutionsDeletionsAndInsertionsOverReferenceWords) {
    struct Case {
        const char* ref;
        const char* hyp;
        int errors;
        int words;
    };
    const Case cases[] = {
        {"one two three", "one two three", 0, 3},
        {"one two three", "one too three", 1, 3},
        {"one two three", "one three", 1, 3},
        {"one two three", "one two two three", 1, 3},
        {"one two three", "", 3, 3},
        {"", "one", 1, 0},
        {"red blue  green", " red   blue green ", 0, 3},
        {"a b c d", "b c d e", 2, 4},
        {"start stop", "stop start", 2, 2},
    };
    for (const Case& c : cases) {
        const WordErrors e = word_errors(c.ref, c.hyp);
        EXPECT_EQ(e.errors, c.errors) << c.ref << " | " << c.hyp;
        EXPECT_EQ(e.words, c.words) << c.ref << " | " << c.hyp;
    }
}

}  // namespace
}  // namespace korvel_test::real
