// Dates for display in the interface language's locale and the system's time zone.
#include "ZuvuruvUdar/L10nDateFormat.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// Applies `edit` to each stretch of the pattern outside single quotes; quoted literals ('de', and ''
// for a quote) are kept as written.
template <typename Edit>
QString editUnquoted(const QString& pattern, Edit edit) {
    QString result;
    QString plain;
    qsizetype i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != u'\'') {
            plain += pattern[i++];
            continue;
        }
        result += edit(plain);
        plain.clear();
        // A quoted stretch runs to the next lone quote; '' inside it is a quote character.
        qsizetype end = i + 1;
        while (end < pattern.size()) {
            if (pattern[end] == u'\'' && end + 1 < pattern.size() && pattern[end + 1] == u'\'') {
                end += 2;
            } else if (pattern[end] == u'\'') {
                break;
            } else {
                ++end;
            }
        }
        end = std::min(end + 1, pattern.size());
        result += QStringView(pattern).sliced(i, end - i);
        i = end;
    }
    return result + edit(plain);
}

// CLDR's flexible day period "B" (and "BBBB") is not a Qt pattern letter; the AM/PM marker is the
// nearest Qt has, and it turns the "h" beside it into the 12-hour form the pattern meant.
QString withQtDayPeriods(const QString& pattern) {
    static const QRegularExpression dayPeriod(QStringLiteral("B+"));
    return editUnquoted(pattern, [](QString plain) { return plain.replace(dayPeriod, QStringLiteral("AP")); });
}

QString withoutTimeZone(const QString& pattern) {
    static const QRegularExpression zone(QStringLiteral("\\s*\\(?t+\\)?"));
    static const QRegularExpression emptyBrackets(QStringLiteral("\\s*(\\[\\s*\\]|\\(\\s*\\))"));
    return editUnquoted(pattern, [](QString plain) { return plain.remove(zone).remove(emptyBrackets); });
}

// The locale's long date pattern without the weekday ("dddd, MMMM d, yyyy" -> "MMMM d, yyyy").
QString withoutWeekday(QString pattern) {
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،，、 ]*"));
    pattern.remove(weekday);
    return pattern.trimmed();
}

QString localeDatePattern(const QLocale& locale, UiDateStyle style) {
    switch (style) {
        case UiDateStyle::omitted:
            return {};
        case UiDateStyle::numeric:
            return locale.dateFormat(QLocale::ShortFormat);
        case UiDateStyle::abbreviated: {
            QString pattern = withoutWeekday(locale.dateFormat(QLocale::LongFormat));
            // Abbreviated month names where the locale spells the month out.
            pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
            return pattern;
        }
        case UiDateStyle::long_:
            return withoutWeekday(locale.dateFormat(QLocale::LongFormat));
        case UiDateStyle::complete:
            return locale.dateFormat(QLocale::LongFormat);
    }
    return {};
}

QString localeTimePattern(const QLocale& locale, UiTimeStyle style) {
    switch (style) {
        case UiTimeStyle::omitted:
            return {};
        case UiTimeStyle::shortened:
            return locale.timeFormat(QLocale::ShortFormat);
        case UiTimeStyle::standard:
            return withoutTimeZone(locale.timeFormat(QLocale::LongFormat)).trimmed();
        case UiTimeStyle::complete:
            return locale.timeFormat(QLocale::LongFormat);
    }
    return {};
}

bool joinsWithoutComma(InterfaceLanguage language) {
    return language == InterfaceLanguage::simplifiedChinese ||
           language == InterfaceLanguage::traditionalChinese || language == InterfaceLanguage::japanese ||
           language == InterfaceLanguage::korean;
}

}  // namespace

QString uiDatePattern(const QLocale& locale, UiDateStyle style) {
    return withQtDayPeriods(localeDatePattern(locale, style));
}

QString uiTimePattern(const QLocale& locale, UiTimeStyle style) {
    return withQtDayPeriods(localeTimePattern(locale, style));
}

QString L10n::uiFormatted(const QDateTime& date, UiDateStyle dateStyle, UiTimeStyle timeStyle) {
    const InterfaceLanguage current = language();
    const QLocale locale(interfaceLanguageCode(current));
    const QDateTime local = date.toLocalTime();
    const QString datePart = locale.toString(local.date(), uiDatePattern(locale, dateStyle));
    const QString timePart = locale.toString(local.time(), uiTimePattern(locale, timeStyle));
    if (dateStyle == UiDateStyle::omitted) return timePart;
    if (timeStyle == UiTimeStyle::omitted) return datePart;
    return datePart + (joinsWithoutComma(current) ? QStringLiteral(" ") : QStringLiteral(", ")) + timePart;
}
