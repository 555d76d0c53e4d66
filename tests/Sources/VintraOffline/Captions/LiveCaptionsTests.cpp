// ctest-label: captions
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Captions/LiveCaptions.h"

namespace {

QUuid id(int n) {
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

std::vector<QUuid> ids(std::initializer_list<int> numbers) {
    std::vector<QUuid> result;
    for (int n : numbers) result.push_back(id(n));
    return result;
}

TEST(LiveCaptions, BeginOpensAFreshCurrentDraftAndKeepsItsPlace) {
    LiveCaptions captions;
    captions.begin(id(1));
    captions.begin(id(2));
    captions.source(QStringLiteral("hello"), id(1));
    captions.close(id(1));
    captions.begin(id(1));
    EXPECT_EQ(captions.orderedIDs(), ids({1, 2}));
    EXPECT_EQ(captions.current(), (CaptionDraft{id(1), {}, {}, false}));
    EXPECT_EQ(captions.revision(), 5);
}

TEST(LiveCaptions, EvictsTheOldestDraftThatIsNotCurrent) {
    LiveCaptions captions;
    for (int n = 1; n <= 8; ++n) captions.begin(id(n));
    captions.begin(id(9));
    EXPECT_EQ(captions.drafts().size(), 8);
    EXPECT_EQ(captions.orderedIDs(), ids({2, 3, 4, 5, 6, 7, 8, 9}));

    // An open id that is itself the oldest non-current draft is evicted first and comes back at the end.
    captions.begin(id(2));
    EXPECT_EQ(captions.orderedIDs(), ids({3, 4, 5, 6, 7, 8, 9, 2}));
    EXPECT_EQ(captions.currentID(), id(2));
}

TEST(LiveCaptions, BeginningTheCurrentDraftAgainNeverEvictsIt) {
    LiveCaptions captions;
    for (int n = 1; n <= 8; ++n) captions.begin(id(n));
    captions.begin(id(8));
    EXPECT_EQ(captions.orderedIDs(), ids({2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(captions.currentID(), id(8));
}

TEST(LiveCaptions, SourceAlwaysStepsTranslationOnlyOnChange) {
    LiveCaptions captions;
    QSignalSpy changed(&captions, &LiveCaptions::changed);
    captions.begin(id(1));
    captions.source(QStringLiteral("a"), id(1));
    captions.source(QStringLiteral("a"), id(1));
    EXPECT_EQ(captions.revision(), 3);
    captions.translation(QStringLiteral("caf\u00e9"), id(1));
    captions.translation(QStringLiteral("cafe\u0301"), id(1));  // canonically the same text
    EXPECT_EQ(captions.revision(), 4);
    captions.close(id(1));
    captions.close(id(1));
    EXPECT_EQ(captions.revision(), 6);
    EXPECT_EQ(changed.count(), 6);
}

TEST(LiveCaptions, OperationsOnUnknownIdsChangeNothing) {
    LiveCaptions captions;
    captions.source(QStringLiteral("x"), id(1));
    captions.translation(QStringLiteral("x"), id(1));
    captions.close(id(1));
    EXPECT_EQ(captions.revision(), 0);
    EXPECT_TRUE(captions.drafts().isEmpty());
}

TEST(LiveCaptions, SettledIdsStayClosedUntilForgottenOrReset) {
    LiveCaptions captions;
    captions.begin(id(1));
    captions.settle(id(1));
    EXPECT_FALSE(captions.current().has_value());
    EXPECT_FALSE(captions.currentID().has_value());
    captions.settle(id(2));  // never had a draft: still recorded and counted
    EXPECT_EQ(captions.revision(), 3);
    captions.begin(id(2));
    captions.source(QStringLiteral("x"), id(2));
    EXPECT_EQ(captions.revision(), 3);

    for (int n = 100; n < 100 + LiveCaptions::maxSettled - 1; ++n) captions.settle(id(n));
    captions.begin(id(1));  // id 1 is the oldest of 129 settled ids and has been forgotten
    EXPECT_TRUE(captions.drafts().contains(id(1)));
    captions.begin(id(2));
    EXPECT_FALSE(captions.drafts().contains(id(2)));

    captions.reset();
    EXPECT_TRUE(captions.drafts().isEmpty());
    EXPECT_TRUE(captions.orderedIDs().empty());
    captions.begin(id(2));
    EXPECT_TRUE(captions.drafts().contains(id(2)));
}

}  // namespace
