// The interface catalogues against the code that uses them.
//
// Which keys the code uses is found by scanning every .h and .cpp file under Sources/ with two rules:
//  1. every string literal that is exactly an opaque key, "ui." followed by 16 lower-case hexadecimal
//     digits, wherever it stands (calls, tables, constants);
//  2. the first argument of L10n::t, L10n::tWith and L10n::render when it is a string literal, bare or
//     wrapped in QStringLiteral / QLatin1String / QString::fromLatin1 / QString::fromUtf8 (this finds
//     the dotted keys such as "export.summary").
// A dotted key that reaches the lookup only through a variable is not seen: write such keys as "ui."
// keys, or pass them literally at least once. Every key found must be in en.json, the master catalogue.
#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// The build passes the source tree's root: __FILE__ may be relative (compiler caches rewrite it).
QString projectRoot() {
    return QDir::cleanPath(QString::fromUtf8(VINTRA_PROJECT_ROOT));
}

QString localizationFolder() {
    return projectRoot() + QStringLiteral("/Resources/Localization");
}

struct KeyUse {
    QString key;
    QString where;
};

QList<KeyUse> keysUsedInSources() {
    static const QRegularExpression opaqueKey(QStringLiteral("\"(ui\\.[0-9a-f]{16})\""));
    static const QRegularExpression lookupCall(
        QStringLiteral("L10n::(?:t|tWith|render)\\(\\s*(?:(?:QStringLiteral|QLatin1String|QString::"
                       "fromLatin1|QString::fromUtf8)\\(\\s*)?"
                       "u?8?\"([^\"\\\\]*)\""));
    QList<KeyUse> uses;
    QDirIterator files(projectRoot() + QStringLiteral("/Sources"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        const QString where = QDir(projectRoot()).relativeFilePath(path);
        for (const QRegularExpression* rule : {&opaqueKey, &lookupCall}) {
            for (auto it = rule->globalMatch(text); it.hasNext();)
                uses.append({it.next().captured(1), where});
        }
    }
    return uses;
}

nlohmann::json readCatalogue(const QString& code) {
    QFile file(localizationFolder() + u'/' + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

QSet<QString> placeholdersOf(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{[0-9]+\\}"));
    QSet<QString> found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) found.insert(it.next().captured());
    return found;
}

}  // namespace

TEST(CatalogueKeys, EveryKeyTheCodeUsesIsInTheEnglishCatalogue) {
    const nlohmann::json english = readCatalogue(QStringLiteral("en"));
    ASSERT_TRUE(english.is_object()) << "en.json is missing or malformed";
    const QList<KeyUse> uses = keysUsedInSources();
    ASSERT_FALSE(uses.isEmpty()) << "no keys found: is the scan looking in the right place?";
    QSet<QString> reported;
    for (const KeyUse& use : uses) {
        if (english.contains(use.key.toStdString()) || reported.contains(use.key)) continue;
        reported.insert(use.key);
        ADD_FAILURE() << "key \"" << use.key.toStdString() << "\" (used in " << use.where.toStdString()
                      << ") is missing from Resources/Localization/en.json; add it with tools/l10n-add";
    }
}

TEST(CatalogueKeys, EveryCatalogueIsAFlatObjectOfTextsWithTheEnglishPlaceholders) {
    const nlohmann::json english = readCatalogue(QStringLiteral("en"));
    ASSERT_TRUE(english.is_object());
    for (InterfaceLanguage language : L10n::supportedLanguages()) {
        const QString code = interfaceLanguageCode(language);
        const nlohmann::json catalogue = readCatalogue(code);
        ASSERT_TRUE(catalogue.is_object()) << code.toStdString() << ".json is missing or malformed";
        for (const auto& [key, text] : catalogue.items()) {
            ASSERT_TRUE(text.is_string()) << code.toStdString() << ": " << key;
            if (!english.contains(key)) {
                ADD_FAILURE() << code.toStdString() << ".json has \"" << key << "\", which en.json lacks";
                continue;
            }
            const auto own = placeholdersOf(QString::fromStdString(text.get<std::string>()));
            const auto master = placeholdersOf(QString::fromStdString(english[key].get<std::string>()));
            EXPECT_TRUE(master.contains(own))
                << code.toStdString() << ": " << key << " uses a placeholder English lacks";
        }
    }
}

TEST(CatalogueKeys, ThePageTitlesAreTheSimplifiedChineseSourceTexts) {
    const nlohmann::json chinese = readCatalogue(QStringLiteral("zh-Hans"));
    ASSERT_TRUE(chinese.is_object());
    QSet<QString> texts;
    for (const auto& [key, text] : chinese.items())
        texts.insert(QString::fromStdString(text.get<std::string>()));
    for (const char* title : {"实时同传", "我的课堂", "重点收藏"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(title))) << title;
    }
}
