#pragma once
// The interface languages offered in the settings: `system` (follow the operating system) or one of the
// twelve concrete languages. The code is the raw value, the catalogue file name and the JSON form.
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

enum class InterfaceLanguage {
    system,
    simplifiedChinese,
    english,
    traditionalChinese,
    japanese,
    korean,
    french,
    german,
    spanish,
    italian,
    portuguese,
    russian,
    arabic,
};

// Every case in declaration order, `system` first.
const QList<InterfaceLanguage>& allInterfaceLanguages();

// "system", "zh-Hans", "en", "zh-Hant", "ja", "ko", "fr", "de", "es", "it", "pt", "ru", "ar".
QString interfaceLanguageCode(InterfaceLanguage language);
// Exactly the 13 codes, case-sensitive; anything else gives nullopt.
std::optional<InterfaceLanguage> interfaceLanguageFromCode(QStringView code);

// The language's own name ("简体中文", "English", ...); for `system` the text of "language.system".
QString interfaceLanguageNativeName(InterfaceLanguage language);
bool interfaceLanguageIsRightToLeft(InterfaceLanguage language);
// The code the web service expects: "zh-CN" and "zh-TW" for the two Chinese languages, else the code.
QString interfaceLanguageServiceCode(InterfaceLanguage language);

// The concrete language for a choice; only the first preferred language is consulted for `system`
// ("en" when the list is empty), and unknown languages give English.
InterfaceLanguage resolveInterfaceLanguage(InterfaceLanguage choice, const QStringList& preferredLanguages);

// JSON: the code as a string. A string that is no code decodes as `system`; a non-string is an error
// (JsonDecodeError).
nlohmann::json interfaceLanguageToJson(InterfaceLanguage language);
InterfaceLanguage interfaceLanguageFromJson(const nlohmann::json& value, const std::string& path);
