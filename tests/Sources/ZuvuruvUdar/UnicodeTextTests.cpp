#include "ZuvuruvUdar/UnicodeText.h"

#include <gtest/gtest.h>

TEST(UnicodeText, CountsGraphemeClustersNotCodeUnits) {
    struct Case {
        QString text;
        qsizetype graphemes;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {QString::fromUtf8("e\u0301"), 1},                                     // combining accent
        {QString::fromUtf8("\U0001F600"), 1},                                  // surrogate pair
        {QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1},  // ZWJ family
        {QString::fromUtf8("\U0001F1EF\U0001F1F5"), 1},                        // flag
        {QString::fromUtf8("\r\n"), 1},
        {QString::fromUtf8("实时同传"), 4},
    };
    for (const Case& c : cases) EXPECT_EQ(graphemeCount(c.text), c.graphemes) << c.text.toStdString();
}

TEST(UnicodeText, PrefixNeverSplitsACluster) {
    const QString text = QString::fromUtf8("a\U0001F600e\u0301b");
    EXPECT_EQ(graphemePrefix(text, 0), "");
    EXPECT_EQ(graphemePrefix(text, 2), QString::fromUtf8("a\U0001F600"));
    EXPECT_EQ(graphemePrefix(text, 3), QString::fromUtf8("a\U0001F600e\u0301"));
    EXPECT_EQ(graphemePrefix(text, 99), text);
    EXPECT_EQ(graphemeClusters(text).size(), 4);
}

TEST(UnicodeText, CanonicallyEquivalentTextsAreEqual) {
    EXPECT_TRUE(canonicallyEqual(QString::fromUtf8("\u00E9"), QString::fromUtf8("e\u0301")));
    EXPECT_FALSE(canonicallyEqual(QString::fromUtf8("\u00E9"), QString::fromUtf8("e")));
    EXPECT_EQ(canonicalForm(QString::fromUtf8("e\u0301")), QString::fromUtf8("\u00E9"));
}

TEST(UnicodeText, WhiteSpaceIsTheUnicodeSeparatorAndLineBreakSet) {
    for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au,
                       0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u}) {
        EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {0x08u, 0x0Eu, 0x200Bu, 0xFEFFu, 0x41u, 0x180Eu})
        EXPECT_FALSE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(trimmedWhiteSpace(QString::fromUtf8("\u3000 \t a b\u00A0\n")), "a b");
    EXPECT_EQ(trimmedWhiteSpace(QString::fromUtf8("\u200Bx")), QString::fromUtf8("\u200Bx"));
    EXPECT_TRUE(isBlank(QString::fromUtf8(" \u2028 ")));
    EXPECT_FALSE(isBlank(u"\U0001F600"));
}

TEST(UnicodeText, StrictUtf8RefusesEveryMalformedSequence) {
    EXPECT_EQ(decodeUtf8Strict("plain"), QString("plain"));
    EXPECT_EQ(decodeUtf8Strict(QByteArray::fromHex("e5ae9ee697b6")), QString::fromUtf8("实时"));
    EXPECT_EQ(decodeUtf8Strict(QByteArray()), QString());
    EXPECT_EQ(decodeUtf8Strict(QByteArray::fromHex("efbbbf41")), QString(QChar(0xFEFF)) + QLatin1Char(0x41));
    for (const char* hex : {"ff", "c0af", "e080af", "eda080", "f4908080", "e5ae", "80", "41e5"}) {
        EXPECT_FALSE(decodeUtf8Strict(QByteArray::fromHex(hex)).has_value()) << hex;
    }
}
