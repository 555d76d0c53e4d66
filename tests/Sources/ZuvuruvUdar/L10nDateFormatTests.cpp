#include "ZuvuruvUdar/L10nDateFormat.h"

#include <gtest/gtest.h>
#include <QRegularExpression>

#include "ZuvuruvUdar/InterfaceLocalization.h"

namespace {

void select(InterfaceLanguage language) {
    InterfaceLocalization::shared().select(language, {"en-US"});
}

// The pattern with its quoted literals taken out.
QString unquoted(const QString& pattern) {
    static const QRegularExpression quoted(QStringLiteral("'(?:[^']|'')*'?"));
    return QString(pattern).remove(quoted);
}

// Every run of ASCII letters outside quotes that Qt's formatter would not replace.
QStringList unknownPatternLetters(const QString& pattern) {
    static const QRegularExpression runs(QStringLiteral("([A-Za-z])\\1*"));
    static const QRegularExpression known(QStringLiteral(
        "\\A(?:d{1,4}|M{1,4}|yy|yyyy|h{1,2}|H{1,2}|m{1,2}|s{1,2}|z{1,3}|t|AP|ap|Ap|aP|A|a|P|p)\\z"));
    QStringList unknown;
    const QString plain = unquoted(pattern);
    for (auto it = runs.globalMatch(plain); it.hasNext();) {
        const QString run = it.next().captured(0);
        if (!known.match(run).hasMatch()) unknown.append(run);
    }
    return unknown;
}

}  // namespace

TEST(L10nDateFormat, EveryLanguageAndStyleUsesOnlyLettersQtFormats) {
    const UiDateStyle dateStyles[] = {UiDateStyle::numeric, UiDateStyle::abbreviated, UiDateStyle::long_,
                                      UiDateStyle::complete};
    const UiTimeStyle timeStyles[] = {UiTimeStyle::shortened, UiTimeStyle::standard, UiTimeStyle::complete};
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7, 9), Qt::LocalTime);
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        const QLocale locale(interfaceLanguageCode(language));
        const std::string code = interfaceLanguageCode(language).toStdString();
        for (UiDateStyle style : dateStyles) {
            const QString pattern = uiDatePattern(locale, style);
            EXPECT_EQ(unknownPatternLetters(pattern), QStringList()) << code << " " << pattern.toStdString();
        }
        for (UiTimeStyle style : timeStyles) {
            const QString pattern = uiTimePattern(locale, style);
            EXPECT_EQ(unknownPatternLetters(pattern), QStringList()) << code << " " << pattern.toStdString();
        }
        select(language);
        for (UiDateStyle dateStyle : dateStyles) {
            for (UiTimeStyle timeStyle : timeStyles) {
                const QString shown = L10n::uiFormatted(date, dateStyle, timeStyle);
                for (const char* leftover : {"[]", "()", "[ ]", "( )"})
                    EXPECT_FALSE(shown.contains(QLatin1String(leftover))) << code << " " << shown.toStdString();
            }
        }
    }
}

TEST(L10nDateFormat, TraditionalChineseShowsTheDayPeriodInWords) {
    select(InterfaceLanguage::traditionalChinese);
    const QDateTime afternoon(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime);
    const QDateTime morning(QDate(2026, 3, 5), QTime(9, 5), Qt::LocalTime);
    EXPECT_EQ(L10n::uiFormatted(afternoon, UiDateStyle::abbreviated, UiTimeStyle::shortened),
              QString::fromUtf8("2026年3月5日 下午2:07"));
    EXPECT_EQ(L10n::uiFormatted(afternoon, UiDateStyle::omitted, UiTimeStyle::standard),
              QString::fromUtf8("下午2:07:00"));
    EXPECT_EQ(L10n::uiFormatted(morning, UiDateStyle::omitted, UiTimeStyle::shortened),
              QString::fromUtf8("上午9:05"));
    // The time zone, where it is shown, keeps its brackets.
    const QString complete = L10n::uiFormatted(afternoon, UiDateStyle::omitted, UiTimeStyle::complete);
    EXPECT_TRUE(complete.startsWith(QString::fromUtf8("下午2:07:00 ["))) << complete.toStdString();
    EXPECT_FALSE(complete.contains(u'B')) << complete.toStdString();
}

TEST(L10nDateFormat, QuotedLiteralsAreKeptAsWritten) {
    // Spanish quotes "de" in its dates, and puts the time zone in parentheses that go with it.
    const QLocale spanish(QStringLiteral("es"));
    EXPECT_TRUE(uiDatePattern(spanish, UiDateStyle::long_).contains(QStringLiteral("'de'")));
    EXPECT_EQ(uiTimePattern(spanish, UiTimeStyle::standard), QStringLiteral("H:mm:ss"));
}
