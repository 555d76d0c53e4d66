#include "Summaries/SummaryWork.h"

#include <gtest/gtest.h>

#include "Summaries/SummaryJobState.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

Lecture lectureWith(const QString& title, const QStringList& sources) {
    Lecture lecture = Lecture::create(title);
    double offset = 0;
    for (const QString& source : sources) {
        lecture.records.append(Transcript::create(source, QString(), offset, 2));
        offset += 2;
    }
    return lecture;
}

TEST(SummaryWork, EvidenceNumbersTheDigestsInBlocksSeparatedByABlankLine) {
    EXPECT_EQ(SummaryWork::evidence({}), QString());
    EXPECT_EQ(SummaryWork::evidence({QStringLiteral("one")}), QStringLiteral("[Part 1]\none"));
    EXPECT_EQ(SummaryWork::evidence({QStringLiteral("a"), QStringLiteral("b\nc"), QStringLiteral("d")}),
              QStringLiteral("[Part 1]\na\n\n[Part 2]\nb\nc\n\n[Part 3]\nd"));
}

TEST(SummaryWork, ADigestReplyMustNotBeBlankNorLongerThan24000Bytes) {
    struct Case {
        QString reply;
        bool accepted;
    };
    const Case cases[] = {
        {QString(24000, u'x'), true},
        {QString(24001, u'x'), false},
        {QString(8000, QChar(0x4E2D)), true},   // 24000 bytes of three-byte characters
        {QString(8000, QChar(0x4E2D)) + u'x', false},
        {QStringLiteral("  \n \r\n\t"), false},
        {QString(), false},
        {QStringLiteral("  a digest  \n"), true},  // kept untrimmed; its bytes count untrimmed
        {QString(23999, u'x') + QStringLiteral("  "), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryWork::acceptsDigest(c.reply), c.accepted) << c.reply.left(20).toStdString() << " "
                                                                   << c.reply.toUtf8().size();
    }
}

TEST(SummaryWork, ProgressResumesOnlyForTheSameTranscriptLanguagesAndTitle) {
    const Lecture original = lectureWith(QStringLiteral("Week 1"), {QStringLiteral("a"), QStringLiteral("b")});
    const SummaryWork work(original);
    EXPECT_TRUE(work.resumesFor(original));

    Lecture decomposedTitle = original;
    decomposedTitle.title = QStringLiteral("Week 1");
    EXPECT_TRUE(work.resumesFor(decomposedTitle));

    Lecture retitled = original;
    retitled.title = QStringLiteral("Week 2");
    Lecture moreRecords = original;
    moreRecords.records.append(Transcript::create(QStringLiteral("c"), QString(), 4, 2));
    Lecture otherSource = original;
    otherSource.sourceLanguage = LectureLanguage::French;
    Lecture otherTarget = original;
    otherTarget.targetLanguage = LectureLanguage::Japanese;
    for (const Lecture* changed : {&retitled, &moreRecords, &otherSource, &otherTarget})
        EXPECT_FALSE(work.resumesFor(*changed));
}

TEST(SummaryJobState, PhasesCompareByCaseAndChunkNumbers) {
    EXPECT_EQ(SummaryJobPhase::chunk(1, 3), SummaryJobPhase::chunk(1, 3));
    EXPECT_NE(SummaryJobPhase::chunk(1, 3), SummaryJobPhase::chunk(2, 3));
    EXPECT_NE(SummaryJobPhase::chunk(1, 3), SummaryJobPhase::chunk(1, 4));
    EXPECT_EQ(SummaryJobPhase::queued(), SummaryJobPhase::queued());
    EXPECT_NE(SummaryJobPhase::queued(), SummaryJobPhase::paused());
    EXPECT_NE(SummaryJobPhase::merging(), SummaryJobPhase::failed());
}

TEST(SummaryJobState, MessagesAreTheInterfaceTextsOfTheirPhase) {
    ASSERT_TRUE(L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization")));
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
    EXPECT_EQ(SummaryJobState{SummaryJobPhase::chunk(2, 5)}.message(), L10n::t("summary.chunk", 2, 5));
    EXPECT_TRUE(SummaryJobState{SummaryJobPhase::chunk(2, 5)}.message().contains(QStringLiteral("2")));
    EXPECT_EQ(SummaryJobState{SummaryJobPhase::queued()}.message(), L10n::t("summary.queued"));
    EXPECT_EQ(SummaryJobState{SummaryJobPhase::paused()}.message(), L10n::t("summary.paused"));
    EXPECT_EQ(SummaryJobState{SummaryJobPhase::merging()}.message(), L10n::t("summary.merging"));
    EXPECT_EQ(SummaryJobState{SummaryJobPhase::failed()}.message(), L10n::t("summary.failureTitle"));
    for (const char* key : {"summary.chunk", "summary.queued", "summary.paused", "summary.merging",
                            "summary.reductionFailed"}) {
        EXPECT_NE(L10n::t(QString::fromLatin1(key)), QString::fromLatin1(key)) << key << " has no English text";
    }
}

}  // namespace
