#include "App/SmokeTest/SmokeLocaleNames.h"

#include "ZuvuruvUdar/L10n.h"

namespace SmokeLocaleNames {

QString settings(InterfaceLanguage language) {
    return QStringLiteral("locale-settings-") + interfaceLanguageCode(language);
}

const QStringList& afterSweep() {
    static const QStringList names{QStringLiteral("locale-arabic-live"), QStringLiteral("locale-arabic-login"),
                                   QStringLiteral("locale-arabic-captcha"), QStringLiteral("locale-english-live")};
    return names;
}

QStringList all() {
    QStringList names;
    for (InterfaceLanguage language : L10n::supportedLanguages()) names << settings(language);
    return names + afterSweep();
}

}  // namespace SmokeLocaleNames
