// Dates for display in the interface language's locale and the system's time zone.
#include <QRegularExpression>

#include "ZuvuruvUdar/L10n.h"

namespace {

// The locale's long date pattern without the weekday ("dddd, MMMM d, yyyy" -> "MMMM d, yyyy").
QString withoutWeekday(QString pattern) {
    static const QRegularExpression weekday(QStringLiteral("d{4}[,،，、 ]*"));
    pattern.remove(weekday);
    return pattern.trimmed();
}

QString datePattern(const QLocale& locale, UiDateStyle style) {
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

QString timePattern(const QLocale& locale, UiTimeStyle style) {
    switch (style) {
        case UiTimeStyle::omitted:
            return {};
        case UiTimeStyle::shortened:
            return locale.timeFormat(QLocale::ShortFormat);
        case UiTimeStyle::standard: {
            QString pattern = locale.timeFormat(QLocale::LongFormat);
            pattern.remove(QRegularExpression(QStringLiteral("\\s*\\(?t+\\)?")));
            return pattern.trimmed();
        }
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

QString L10n::uiFormatted(const QDateTime& date, UiDateStyle dateStyle, UiTimeStyle timeStyle) {
    const InterfaceLanguage current = language();
    const QLocale locale(interfaceLanguageCode(current));
    const QDateTime local = date.toLocalTime();
    const QString datePart = locale.toString(local.date(), datePattern(locale, dateStyle));
    const QString timePart = locale.toString(local.time(), timePattern(locale, timeStyle));
    if (dateStyle == UiDateStyle::omitted) return timePart;
    if (timeStyle == UiTimeStyle::omitted) return datePart;
    return datePart + (joinsWithoutComma(current) ? QStringLiteral(" ") : QStringLiteral(", ")) + timePart;
}
