// ctest-label: core
#include <gtest/gtest.h>

#include <stdexcept>

#include <cmath>
#include <limits>

#include "ZuvuruvUdar/Lecture.h"
#include "ZuvuruvUdar/SummaryPlan.h"
#include "ZuvuruvUdar/Transcript.h"

TEST(SummaryPlanTest, EstimatedTokens) {
    struct Case {
        QString text;
        qsizetype tokens;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("abc"), 1},
        {QStringLiteral("abcdefg"), 2},
        {QStringLiteral("中"), 2},
        {QStringLiteral("中文"), 3},
        {QStringLiteral("ж"), 1},
        {QStringLiteral("😀"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryPlan::estimatedTokens(c.text), c.tokens) << c.text.toStdString();
}

TEST(SummaryPlanTest, Fits) {
    EXPECT_TRUE(SummaryPlan::fits(QString(7000, u'a')));
    EXPECT_FALSE(SummaryPlan::fits(QString(7001, u'a')));
    EXPECT_TRUE(SummaryPlan::fits(QString()));
}

TEST(SummaryPlanTest, SplitCutsAfterWhiteSpaceOrHard) {
    EXPECT_EQ(SummaryPlan::split(QString(), 10, 100), QStringList());
    EXPECT_EQ(SummaryPlan::split(QStringLiteral("short text"), 10000, 2000),
              QStringList{QStringLiteral("short text")});
    EXPECT_EQ(
        SummaryPlan::split(QStringLiteral("aaaaaaa bbbbbbb ccccccc"), 10, 1000),
        (QStringList{QStringLiteral("aaaaaaa "), QStringLiteral("bbbbbbb "), QStringLiteral("ccccccc")}));
    EXPECT_EQ(SummaryPlan::split(QString(25, u'x'), 10, 1000),
              (QStringList{QString(10, u'x'), QString(10, u'x'), QString(5, u'x')}));
    // A white-space cut that would keep less than half of the piece is passed over for a hard cut.
    EXPECT_EQ(SummaryPlan::split(QStringLiteral("a bbbbbbbbbbbb"), 10, 1000),
              (QStringList{QStringLiteral("a bbbbbbbb"), QStringLiteral("bbbb")}));
}

TEST(SummaryPlanTest, SplitChineseSentencesWithinTheTokenBudget) {
    const QString sentence = QString(29, QChar(u'字')) + QStringLiteral("。");
    const QString text = sentence.repeated(5);
    const QStringList pieces = SummaryPlan::split(text, 10000, 100);
    ASSERT_FALSE(pieces.isEmpty());
    EXPECT_EQ(pieces.first(), sentence + sentence);
    EXPECT_EQ(pieces.join(QString()), text);
    for (const QString& piece : pieces) EXPECT_LE(SummaryPlan::estimatedTokens(piece), 100);
}

TEST(SummaryPlanTest, SplitPiecesAlwaysFitAndJoinBack) {
    QString text;
    for (int i = 0; i < 3000; ++i) text += QStringLiteral("word%1 中文！😀 ").arg(i);
    const QStringList pieces =
        SummaryPlan::split(text, SummaryPlan::maximumCharacters, SummaryPlan::tokenBudget);
    EXPECT_GT(pieces.size(), 1);
    EXPECT_EQ(pieces.join(QString()), text);
    for (const QString& piece : pieces) EXPECT_TRUE(SummaryPlan::fits(piece));
}

TEST(SummaryPlanTest, SplitTakesOneScalarWhenNothingFits) {
    // A CJK character weighs 21 fourteenths, more than one token: each becomes a piece of its own.
    EXPECT_EQ(SummaryPlan::split(QStringLiteral("中文"), 10, 1),
              (QStringList{QStringLiteral("中"), QStringLiteral("文")}));
    EXPECT_EQ(SummaryPlan::split(QStringLiteral("😀a"), 10, 1),
              (QStringList{QStringLiteral("😀"), QStringLiteral("a")}));
}

TEST(SummaryPlanTest, SplitRefusesLimitsBelowOne) {
    EXPECT_THROW(SummaryPlan::split(QStringLiteral("x"), 0, 10), std::invalid_argument);
    EXPECT_THROW(SummaryPlan::split(QStringLiteral("x"), 10, 0), std::invalid_argument);
    EXPECT_THROW(SummaryPlan::split(QStringLiteral("x"), -1, -1), std::invalid_argument);
}

namespace {

Transcript record(double offset, Transcript::State state = Transcript::State::complete) {
    Transcript transcript = Transcript::create(QStringLiteral("src"), QStringLiteral("tr"), offset, 1);
    transcript.state = state;
    return transcript;
}

QString stampOf(double offset) {
    Lecture lecture = Lecture::create(QStringLiteral("L"));
    lecture.records = {record(offset)};
    return SummaryPlan::transcript(lecture).section(u'\n', 0, 0);
}

}  // namespace

TEST(SummaryPlanTest, TranscriptTimeStamps) {
    struct Case {
        double offset;
        const char* stamp;
    } cases[] = {
        {-2, "[00:00]"},
        {0.9, "[00:00]"},
        {75.9, "[01:15]"},
        {3599.5, "[59:59]"},
        {3600, "[01:00:00]"},
        {360000, "[100:00:00]"},
        {std::nan(""), "[00:00]"},
        {-std::numeric_limits<double>::infinity(), "[00:00]"},
        {std::numeric_limits<double>::infinity(), "[2562047788015215:30:07]"},
        {1e300, "[2562047788015215:30:07]"},
    };
    for (const Case& c : cases) EXPECT_EQ(stampOf(c.offset), QString::fromUtf8(c.stamp)) << c.offset;
}

TEST(SummaryPlanTest, TranscriptJoinsCompletedRecords) {
    Lecture lecture = Lecture::create(QStringLiteral("L"));
    lecture.records = {record(1), record(2, Transcript::State::pending), record(65),
                       record(3, Transcript::State::failed)};
    EXPECT_EQ(SummaryPlan::transcript(lecture), QStringLiteral("[00:01]\nsrc\ntr\n\n[01:05]\nsrc\ntr"));

    lecture.records = {record(1, Transcript::State::pending), record(2, Transcript::State::failed)};
    EXPECT_EQ(SummaryPlan::transcript(lecture), QString());
}
