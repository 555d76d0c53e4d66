#include "ZuvuruvUdar/InterfaceLanguage.h"

#include <array>

#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

struct LanguageRow {
    InterfaceLanguage language;
    const char* code;
    const char* nativeName;
    const char* serviceCode;
};

// Declaration order; the table is the single source of codes and names.
constexpr std::array<LanguageRow, 13> rows{{
    {InterfaceLanguage::system, "system", "", "system"},
    {InterfaceLanguage::simplifiedChinese, "zh-Hans", "简体中文", "zh-CN"},
    {InterfaceLanguage::english, "en", "English", "en"},
    {InterfaceLanguage::traditionalChinese, "zh-Hant", "繁體中文", "zh-TW"},
    {InterfaceLanguage::japanese, "ja", "日本語", "ja"},
    {InterfaceLanguage::korean, "ko", "한국어", "ko"},
    {InterfaceLanguage::french, "fr", "Français", "fr"},
    {InterfaceLanguage::german, "de", "Deutsch", "de"},
    {InterfaceLanguage::spanish, "es", "Español", "es"},
    {InterfaceLanguage::italian, "it", "Italiano", "it"},
    {InterfaceLanguage::portuguese, "pt", "Português", "pt"},
    {InterfaceLanguage::russian, "ru", "Русский", "ru"},
    {InterfaceLanguage::arabic, "ar", "العربية", "ar"},
}};

const LanguageRow& rowOf(InterfaceLanguage language) {
    return rows[static_cast<size_t>(language)];
}

}  // namespace

const QList<InterfaceLanguage>& allInterfaceLanguages() {
    static const QList<InterfaceLanguage> all = [] {
        QList<InterfaceLanguage> list;
        for (const LanguageRow& row : rows) list.append(row.language);
        return list;
    }();
    return all;
}

QString interfaceLanguageCode(InterfaceLanguage language) {
    return QString::fromUtf8(rowOf(language).code);
}

std::optional<InterfaceLanguage> interfaceLanguageFromCode(QStringView code) {
    for (const LanguageRow& row : rows) {
        if (code == QLatin1String(row.code)) return row.language;
    }
    return std::nullopt;
}

QString interfaceLanguageNativeName(InterfaceLanguage language) {
    if (language == InterfaceLanguage::system) return L10n::t("language.system");
    return QString::fromUtf8(rowOf(language).nativeName);
}

bool interfaceLanguageIsRightToLeft(InterfaceLanguage language) {
    return language == InterfaceLanguage::arabic;
}

QString interfaceLanguageServiceCode(InterfaceLanguage language) {
    return QString::fromUtf8(rowOf(language).serviceCode);
}

InterfaceLanguage resolveInterfaceLanguage(InterfaceLanguage choice, const QStringList& preferredLanguages) {
    if (choice != InterfaceLanguage::system) return choice;
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    const QStringList pieces = first.toLower().replace(u'_', u'-').split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return InterfaceLanguage::english;
    if (pieces.first() == u"zh") {
        for (const QString& piece : pieces) {
            if (piece == u"hant" || piece == u"tw" || piece == u"hk" || piece == u"mo") {
                return InterfaceLanguage::traditionalChinese;
            }
        }
        return InterfaceLanguage::simplifiedChinese;
    }
    for (const LanguageRow& row : rows) {
        if (row.language != InterfaceLanguage::system && pieces.first() == QLatin1String(row.code)) {
            return row.language;
        }
    }
    return InterfaceLanguage::english;
}

nlohmann::json interfaceLanguageToJson(InterfaceLanguage language) {
    return std::string(rowOf(language).code);
}

InterfaceLanguage interfaceLanguageFromJson(const nlohmann::json& value, const std::string& path) {
    const QString code = jsonToString(value, path);
    return interfaceLanguageFromCode(code).value_or(InterfaceLanguage::system);
}
