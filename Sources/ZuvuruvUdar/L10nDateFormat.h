#pragma once
// The QDateTime format patterns behind L10n::uiFormatted, built from the locale's own patterns.
//
// Qt 6.4 passes CLDR patterns through, including letters its formatter does not know: the traditional
// Chinese time patterns use the day-period letter "B" ("Bh:mm"), which would be printed as a literal
// "B". Such a day period becomes Qt's AM/PM marker ("下午2:07"), and brackets or parentheses that held
// only a removed time zone go with it. Quoted literal text is never touched.
#include <QLocale>
#include <QString>

#include "ZuvuruvUdar/L10n.h"

QString uiDatePattern(const QLocale& locale, UiDateStyle style);
QString uiTimePattern(const QLocale& locale, UiTimeStyle style);
