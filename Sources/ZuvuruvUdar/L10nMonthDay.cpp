// The month and day of a date in the interface language, as that language writes a short date without
// its year. The order, the month's form and the literals ("3月5日", "5. März", "5 мар.") come from the
// locale data of ICU's pattern generator for the skeleton "MMMd"; Qt has no such skeletons.
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>

#include "ZuvuruvUdar/L10n.h"

namespace {

QString toQString(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The formatter of one interface language, or null when ICU cannot build it. It formats in GMT: the
// caller has already turned the date into its local calendar day.
std::unique_ptr<icu::SimpleDateFormat> makeMonthDayFormat(const QString& languageCode) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(languageCode.toStdString(), status);
    if (U_FAILURE(status)) return nullptr;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"MMMd"), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"GMT")));
    return format;
}

// Building a formatter loads locale data; each thread keeps one per language it has formatted in.
icu::SimpleDateFormat* monthDayFormat(const QString& languageCode) {
    thread_local std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto found = formats.find(languageCode);
    if (found == formats.end()) found = formats.emplace(languageCode, makeMonthDayFormat(languageCode)).first;
    return found->second.get();
}

}  // namespace

QString L10n::monthDay(const QDateTime& date) {
    const QString code = interfaceLanguageCode(language());
    const QDate day = date.toLocalTime().date();
    icu::SimpleDateFormat* format = monthDayFormat(code);
    if (format == nullptr || !day.isValid()) return L10n::locale().toString(day, QStringLiteral("MMM d"));
    // Noon of the local day, in GMT: the same month and day in every calendar the locale may use.
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar gregorian(*icu::TimeZone::getGMT(), status);
    gregorian.clear();
    gregorian.set(day.year(), day.month() - 1, day.day(), 12, 0, 0);
    const UDate instant = gregorian.getTime(status);
    if (U_FAILURE(status)) return L10n::locale().toString(day, QStringLiteral("MMM d"));
    icu::UnicodeString shown;
    format->format(instant, shown);
    return toQString(shown);
}
