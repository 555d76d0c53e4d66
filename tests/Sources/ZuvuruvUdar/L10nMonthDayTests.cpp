#include "ZuvuruvUdar/L10n.h"

#include <gtest/gtest.h>

#include "ZuvuruvUdar/InterfaceLocalization.h"

namespace {

void select(InterfaceLanguage language) {
    InterfaceLocalization::shared().select(language, {"en-US"});
}

class L10nMonthDay : public ::testing::Test {
  protected:
    void TearDown() override { select(InterfaceLanguage::english); }
};

TEST_F(L10nMonthDay, EachLanguageWritesMonthAndDayInItsOwnOrder) {
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime);
    const struct {
        InterfaceLanguage language;
        const char* shown;
    } cases[] = {
        {InterfaceLanguage::english, "Mar 5"},
        {InterfaceLanguage::simplifiedChinese, "3月5日"},
        {InterfaceLanguage::traditionalChinese, "3月5日"},
        {InterfaceLanguage::japanese, "3月5日"},
        {InterfaceLanguage::korean, "3월 5일"},
        {InterfaceLanguage::german, "5. März"},
        {InterfaceLanguage::french, "5 mars"},
    };
    for (const auto& c : cases) {
        select(c.language);
        EXPECT_EQ(L10n::monthDay(date), QString::fromUtf8(c.shown)) << interfaceLanguageCode(c.language).toStdString();
    }
}

TEST_F(L10nMonthDay, NoLanguageShowsTheYearOrTheTime) {
    // 2026-11-28 14:07: no "26", "2026", "14" or "07" may appear; the day "28" must, in the locale's digits.
    const QDateTime date(QDate(2026, 11, 28), QTime(14, 7), Qt::LocalTime);
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        select(language);
        const QString shown = L10n::monthDay(date);
        const std::string code = interfaceLanguageCode(language).toStdString();
        EXPECT_FALSE(shown.isEmpty()) << code;
        EXPECT_TRUE(shown.contains(L10n::locale().toString(28))) << code << " " << shown.toStdString();
        for (int unwanted : {2026, 14, 7}) {
            EXPECT_FALSE(shown.contains(L10n::locale().toString(unwanted))) << code << " " << shown.toStdString();
        }
    }
}

TEST_F(L10nMonthDay, TheDayIsTheLocalDay) {
    // Just after local midnight: in UTC that may still be the day before, but the local day is shown.
    const QDateTime local(QDate(2026, 3, 5), QTime(0, 30), Qt::LocalTime);
    EXPECT_EQ(L10n::monthDay(local.toUTC()), QStringLiteral("Mar 5"));
    const QDateTime late(QDate(2026, 3, 5), QTime(23, 30), Qt::LocalTime);
    EXPECT_EQ(L10n::monthDay(late.toUTC()), QStringLiteral("Mar 5"));
}

}  // namespace
