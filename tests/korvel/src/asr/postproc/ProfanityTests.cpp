// ctest-label: asr
// Profanity masking with a one-word list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "asr/postproc/profanity.h"

namespace {

using korvel::asr::postproc::Profanity;

class ProfanityTest : public ::testing::Test {
  protected:
    ProfanityTest() {
        char tmpl[] = "/tmp/profanity-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    ~ProfanityTest() override { std::filesystem::remove_all(dir_); }
    std::string list(const std::string& content) {
        const std::string path = dir_ + "/words.txt";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir_;
};

TEST_F(ProfanityTest, MasksWholeListedCores) {
    const Profanity p(list("darn\n"));
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Darn it", "D*** it"},
        {"(darn!)", "(d***!)"},
        {"darned darn-it", "darned darn-it"},
        {"  darn   it  ", "d*** it"},
        {"no\tmatch  here", "no match here"},
        {"", ""},
        {"...", "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(p.mask(c.in), c.out) << c.in;
}

TEST_F(ProfanityTest, ListLinesAreTrimmedAndLowerCased) {
    const Profanity p(list("  DARN \r\n\n\t\n"));
    EXPECT_EQ(p.mask("darn"), "d***");
}

TEST_F(ProfanityTest, CountsCharactersNotBytes) {
    // d, then a two-byte character, then n: two asterisks.
    const Profanity p(list("d\xC3\xA4n\n"));
    EXPECT_EQ(p.mask("D\xC3\xA4n"), "D**");
    const Profanity first(list("\xC3\xA4rg\n"));
    EXPECT_EQ(first.mask("\xC3\xA4rg"), "\xC3\xA4**");
}

TEST_F(ProfanityTest, AnEmptyOrUnreadableListChangesNothing) {
    for (const std::string& path : {std::string(), dir_ + "/missing.txt", list("\n  \n")}) {
        const Profanity p(path);
        EXPECT_TRUE(p.empty());
        EXPECT_EQ(p.mask("  darn   it "), "  darn   it ");
    }
}

}  // namespace
