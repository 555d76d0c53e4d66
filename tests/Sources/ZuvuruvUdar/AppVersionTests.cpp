// ctest-label: core
#include <gtest/gtest.h>

#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/AppVersion.h"

namespace {

AppVersion version(const char* text) {
    const std::optional<AppVersion> parsed = AppVersion::parse(QString::fromUtf8(text));
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*AppVersion::parse(QStringLiteral("0")));
}

TEST(AppVersion, PrereleasesRankInPrecedenceOrderBelowTheRelease) {
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    for (std::size_t lower = 0; lower < std::size(ascending); ++lower) {
        for (std::size_t higher = lower + 1; higher < std::size(ascending); ++higher) {
            const AppVersion a = version(ascending[lower]);
            const AppVersion b = version(ascending[higher]);
            EXPECT_TRUE(a < b) << ascending[lower] << " < " << ascending[higher];
            EXPECT_TRUE(b > a) << ascending[higher] << " > " << ascending[lower];
            EXPECT_TRUE(a <= b && b >= a && !(a == b) && !(b <= a) && !(a >= b));
        }
    }
}

TEST(AppVersion, EqualPrecedenceIsEquality) {
    const std::pair<const char*, const char*> equal[] = {
        {"v1.2", "1.2.0"}, {"1.2.0", "1.2.0.0"}, {"1.02", "1.2"}, {"1.0.0-1", "1.0.0-01"},
        {"1.0.0+b.1", "1.0.0"}, {"0.0", "0"},
    };
    for (const auto& [a, b] : equal) {
        EXPECT_TRUE(version(a) == version(b)) << a << " == " << b;
        EXPECT_TRUE(version(a) <= version(b) && version(a) >= version(b));
        EXPECT_FALSE(version(a) < version(b) || version(a) > version(b));
    }
    EXPECT_EQ(version("1.02").numbers(), QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(version("v007.0-rc.01").numbers(), QStringList({QStringLiteral("7"), QStringLiteral("0")}));
    EXPECT_EQ(version("1-rc.01").prerelease(), QStringList({QStringLiteral("rc"), QStringLiteral("01")}));
}

TEST(AppVersion, IdentifiersAndComponentsCompareByTheirKind) {
    EXPECT_TRUE(version("1.0.0-Alpha") < version("1.0.0-alpha"));
    EXPECT_TRUE(version("1.0.0-9") < version("1.0.0-a"));  // numeric below non-numeric
    EXPECT_TRUE(version("1.0.0-9") < version("1.0.0-10"));
    EXPECT_TRUE(version("9") < version("1000000000000000000000000"));
    EXPECT_TRUE(version("2.0.0.1") > version("2"));
    EXPECT_TRUE(version("1.10") > version("1.9"));
}

TEST(AppVersion, TextsThatAreNotVersionsAreRefused) {
    const char* refused[] = {"1.2.3.4.5", "", ".1", "1.", "V1", " 1", "1.0-", "1.0+", "1.2.3\n",
                             "1..2", "1.0-rc..1", "1.0-rc_1", "1.2 "};
    for (const char* text : refused)
        EXPECT_FALSE(AppVersion::parse(QString::fromUtf8(text)).has_value()) << "'" << text << "'";
    EXPECT_TRUE(AppVersion::parse(QStringLiteral("1.2.3.4")).has_value());
    // Non-ASCII digits are not digits of a version.
    EXPECT_FALSE(AppVersion::parse(QString::fromUtf8("\xd9\xa1.2")).has_value());
}

TEST(AppVersion, TheLengthBoundAppliesToUtf8Bytes) {
    const QString prefix = QStringLiteral("1.0.0-");
    const QString fits = prefix + QString(100 - prefix.size(), u'a');
    EXPECT_TRUE(AppVersion::parse(fits).has_value());
    EXPECT_FALSE(AppVersion::parse(fits + u'a').has_value());
}

TEST(AppVersion, TheRunningVersionParses) {
    EXPECT_TRUE(AppVersion::parse(QString::fromLatin1(AppBuild::version)).has_value());
    EXPECT_STREQ(AppBuild::version, "0.6.3");
    EXPECT_STREQ(AppBuild::updateProduct, "vintra_offline_linux");
}

}  // namespace
