// ctest-label: captions
#include <gtest/gtest.h>

#include "Captions/SubtitleLine.h"

namespace {

QUuid id(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Transcript record(int n, const char* source, const char* translation, Transcript::State state) {
    Transcript made;
    made.id = id(n);
    made.source = QString::fromUtf8(source);
    made.translation = QString::fromUtf8(translation);
    made.state = state;
    return made;
}

CaptionDraft draft(int n, const char* source, const char* translation) {
    return CaptionDraft{id(n), QString::fromUtf8(source), QString::fromUtf8(translation), false};
}

SubtitleLine line(int n, const char* source, const char* translation) {
    return SubtitleLine{id(n), QString::fromUtf8(source), QString::fromUtf8(translation)};
}

using State = Transcript::State;

TEST(SubtitleLine, Timeline) {
    struct Case {
        const char* name;
        std::vector<Transcript> records;
        std::vector<CaptionDraft> drafts;
        std::vector<SubtitleLine> expected;
    } cases[] = {
        {"both empty", {}, {}, {}},
        {"pending takes the draft's source and keeps its own translation",
         {record(1, "old", "stored", State::pending)},
         {draft(1, "live", "")},
         {line(1, "live", "stored")}},
        {"pending takes the draft's translation when it has one",
         {record(1, "old", "stored", State::pending)},
         {draft(1, "", "live translation")},
         {line(1, "old", "live translation")}},
        {"complete keeps its texts and the draft gets no line",
         {record(1, "done", "fertig", State::complete)},
         {draft(1, "live", "live translation")},
         {line(1, "done", "fertig")}},
        {"failed is treated like pending",
         {record(1, "", "", State::failed)},
         {draft(1, "live", "lebendig")},
         {line(1, "live", "lebendig")}},
        {"drafts without a record follow the records in draft order",
         {record(5, "a", "A", State::complete)},
         {draft(3, "c", ""), draft(2, "b", "")},
         {line(5, "a", "A"), line(3, "c", ""), line(2, "b", "")}},
        {"lines without text are dropped",
         {record(1, "", "", State::pending), record(2, "x", "", State::complete)},
         {draft(3, "", "")},
         {line(2, "x", "")}},
        {"white space counts as text",
         {record(1, " ", "", State::complete)},
         {draft(2, "", "\n")},
         {line(1, " ", ""), line(2, "", "\n")}},
        {"the later of two drafts with a record's id supplies the texts",
         {record(1, "", "", State::pending)},
         {draft(1, "early", "fr\u00fch"), draft(1, "late", "")},
         {line(1, "late", "")}},
        {"records keep their order",
         {record(2, "second", "", State::complete), record(1, "first", "", State::pending)},
         {},
         {line(2, "second", ""), line(1, "first", "")}},
    };
    for (const Case& c : cases) EXPECT_EQ(SubtitleLine::timeline(c.records, c.drafts), c.expected) << c.name;
}

TEST(SubtitleScrollFollowing, StartsFollowingAndNotScrolling) {
    EXPECT_EQ(SubtitleScrollFollowing{}, (SubtitleScrollFollowing{true, false}));
}

}  // namespace
