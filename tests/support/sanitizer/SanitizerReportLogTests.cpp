// The sanitizer build's report log: a child that dies by a report while nobody reads its output still
// leaves the report's summary, with its executable, in the folder that scripts/test checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Case {
    const char* kind;
    const char* summary;
};

std::string logged(const fs::path& folder) {
    std::string all;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
    }
    return all;
}

}  // namespace

TEST(SanitizerReportLog, AChildsReportReachesTheFolderThoughItsOutputIsDropped) {
    for (const Case& c : {Case{"undefined", "SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior"},
                          Case{"address", "SUMMARY: AddressSanitizer: heap-use-after-free"}}) {
        std::string pattern = (fs::temp_directory_path() / "sanitizer-report-log.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        const fs::path folder = pattern;
        // The options scripts/test gives: beside AddressSanitizer, UndefinedBehaviorSanitizer makes the
        // summary only when asked to, and only with the stack.
        const std::string command = "env VINTRA_SANITIZER_REPORTS='" + folder.string() +
                                    "' ASAN_OPTIONS=halt_on_error=1:detect_leaks=0"
                                    " UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:print_summary=1 '" REPORTING_CHILD "' " +
                                    c.kind + " >/dev/null 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << c.kind;
        const std::string text = logged(folder);
        EXPECT_NE(text.find(std::string(REPORTING_CHILD) + ": " + c.summary), std::string::npos)
            << c.kind << ": " << text;
        fs::remove_all(folder);
    }
}
