// The twelve interface catalogues against the code that uses them, and against each other.
//
// Which keys the code uses is found by scanning every .h and .cpp file under Sources/:
//  1. every string literal that is exactly an opaque key, "ui." followed by 16 lower-case hexadecimal
//     digits, wherever it stands (calls, tables, constants);
//  2. the first argument of L10n::t, L10n::tWith and L10n::render when it is a string literal, bare or
//     wrapped in QStringLiteral / QLatin1String / QString::fromLatin1 / QString::fromUtf8;
//  3. the literal message key of an error constructor (CaptureError("capture.inputFailed"), ...);
//  4. any other dotted literal whose name is a key of en.json: the tables that hold keys beside other
//     names (menu actions, page titles, language and audio-source titles). Dotted literals that are not
//     keys are object names and accessibility identifiers ("capture.meter"), which this rule leaves alone.
// Rules 1-3 name keys that must exist; rule 4 only marks existing keys as used. A key that reaches the
// lookup only through a variable is not seen: name it literally where it is defined.
#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <map>

#include <nlohmann/json.hpp>

#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

namespace {

// The build passes the source tree's root: __FILE__ may be relative (compiler caches rewrite it).
QString projectRoot() {
    return QDir::cleanPath(QString::fromUtf8(VINTRA_PROJECT_ROOT));
}

QString localizationFolder() {
    return projectRoot() + QStringLiteral("/Resources/Localization");
}

using Texts = std::map<QString, QString>;

// A catalogue as read from its file; `error` says why it is unusable (then `texts` is empty).
struct Catalogue {
    QString code;
    Texts texts;
    QString error;
};

Catalogue readCatalogue(const QString& code) {
    Catalogue catalogue{code, {}, {}};
    QFile file(localizationFolder() + u'/' + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        catalogue.error = QStringLiteral("cannot be read");
        return catalogue;
    }
    const nlohmann::json json = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!json.is_object()) {
        catalogue.error = QStringLiteral("is not one JSON object");
        return catalogue;
    }
    for (const auto& [key, text] : json.items()) {
        if (!text.is_string()) {
            catalogue.error = QStringLiteral("holds a value that is not a text: ") + QString::fromStdString(key);
            catalogue.texts.clear();
            return catalogue;
        }
        catalogue.texts[QString::fromStdString(key)] = QString::fromStdString(text.get<std::string>());
    }
    return catalogue;
}

const QList<Catalogue>& catalogues() {
    static const QList<Catalogue> all = [] {
        QList<Catalogue> read;
        for (InterfaceLanguage language : L10n::supportedLanguages())
            read.append(readCatalogue(interfaceLanguageCode(language)));
        return read;
    }();
    return all;
}

const Catalogue& english() {
    for (const Catalogue& catalogue : catalogues()) {
        if (catalogue.code == QLatin1String("en")) return catalogue;
    }
    static const Catalogue none{QStringLiteral("en"), {}, QStringLiteral("is not a supported language")};
    return none;
}

struct KeyUses {
    QHash<QString, QString> required;  // key -> first place that names it (rules 1-3)
    QHash<QString, QString> used;      // every key the code uses, required ones included
};

const KeyUses& keysUsedInSources() {
    static const KeyUses uses = [] {
        static const QRegularExpression opaqueKey(QStringLiteral("\"(ui\\.[0-9a-f]{16})\""));
        static const QString wrapper =
            QStringLiteral("(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8)\\(\\s*)?");
        static const QRegularExpression lookupCall(QStringLiteral("L10n::(?:t|tWith|render)\\(\\s*") + wrapper +
                                                   QStringLiteral("u?8?\"([^\"\\\\]*)\""));
        static const QRegularExpression errorConstructor(QStringLiteral("[A-Za-z]Error\\s*\\(\\s*") + wrapper +
                                                         QStringLiteral("\"([a-z]+\\.[A-Za-z]+)\""));
        static const QRegularExpression dottedLiteral(QStringLiteral("\"([a-z]+\\.[A-Za-z]+)\""));
        KeyUses found;
        const Texts& master = english().texts;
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
            for (const QRegularExpression* rule : {&opaqueKey, &lookupCall, &errorConstructor}) {
                for (auto it = rule->globalMatch(text); it.hasNext();) {
                    const QString key = it.next().captured(1);
                    if (!found.required.contains(key)) found.required.insert(key, where);
                    if (!found.used.contains(key)) found.used.insert(key, where);
                }
            }
            for (auto it = dottedLiteral.globalMatch(text); it.hasNext();) {
                const QString key = it.next().captured(1);
                if (master.count(key) && !found.used.contains(key)) found.used.insert(key, where);
            }
        }
        return found;
    }();
    return uses;
}

// The placeholder indices of a text, in order of appearance.
QList<int> placeholdersOf(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("\\{([0-9]+)\\}"));
    QList<int> found;
    for (auto it = placeholder.globalMatch(text); it.hasNext();) found.append(it.next().captured(1).toInt());
    return found;
}

QSet<int> placeholderSet(const QString& text) {
    const QList<int> all = placeholdersOf(text);
    return QSet<int>(all.begin(), all.end());
}

// Arguments no catalogue text equals, so the reverse lookup keeps them as they are.
QStringList markerArguments(const QString& text) {
    QStringList arguments;
    for (int i = 0, n = static_cast<int>(placeholderSet(text).size()); i < n; ++i)
        arguments.append(QStringLiteral("%1%2").arg(7301 + i).arg(QChar(u'a' + i)));
    return arguments;
}

}  // namespace

TEST(CatalogueKeys, EveryCatalogueIsOneFlatObjectOfTexts) {
    for (const Catalogue& catalogue : catalogues())
        EXPECT_TRUE(catalogue.error.isEmpty()) << catalogue.code.toStdString() << ".json " << catalogue.error.toStdString();
}

TEST(CatalogueKeys, EveryKeyTheCodeNamesIsInTheEnglishCatalogue) {
    const KeyUses& uses = keysUsedInSources();
    ASSERT_GT(uses.required.size(), 100) << "few keys found: is the scan looking in the right place?";
    const Texts& master = english().texts;
    for (auto use = uses.required.constBegin(); use != uses.required.constEnd(); ++use) {
        if (!master.count(use.key()))
            ADD_FAILURE() << "key \"" << use.key().toStdString() << "\" (used in " << use.value().toStdString()
                          << ") is missing from Resources/Localization/en.json; add it with tools/l10n-add";
    }
}

TEST(CatalogueKeys, EveryKeyTheCodeUsesHasATextInEveryLanguageAndNoCatalogueHoldsOthers) {
    const KeyUses& uses = keysUsedInSources();
    ASSERT_GT(uses.used.size(), 100) << "few keys found: is the scan looking in the right place?";
    for (const Catalogue& catalogue : catalogues()) {
        const std::string code = catalogue.code.toStdString();
        for (auto use = uses.used.constBegin(); use != uses.used.constEnd(); ++use) {
            const auto text = catalogue.texts.find(use.key());
            if (text == catalogue.texts.end() || text->second.trimmed().isEmpty())
                ADD_FAILURE() << "key \"" << use.key().toStdString() << "\" (used in " << use.value().toStdString()
                              << ") has no text in " << code << ".json; add it with tools/l10n-add --lang " << code;
        }
        for (const auto& [key, text] : catalogue.texts) {
            if (!uses.used.contains(key))
                ADD_FAILURE() << code << ".json holds \"" << key.toStdString() << "\", which no code uses";
        }
    }
}

TEST(CatalogueKeys, EveryLanguageCarriesTheSamePlaceholdersNumberedFromZero) {
    for (const auto& [key, master] : english().texts) {
        const QSet<int> wanted = placeholderSet(master);
        for (int i = 0; i < wanted.size(); ++i)
            EXPECT_TRUE(wanted.contains(i)) << "en: " << key.toStdString() << " lacks {" << i << "}";
        for (const Catalogue& catalogue : catalogues()) {
            const auto text = catalogue.texts.find(key);
            if (text == catalogue.texts.end()) continue;
            EXPECT_EQ(placeholderSet(text->second), wanted) << catalogue.code.toStdString() << ": " << key.toStdString();
            // Braces belong to placeholders only.
            QString rest = text->second;
            rest.remove(QRegularExpression(QStringLiteral("\\{[0-9]+\\}")));
            EXPECT_FALSE(rest.contains(u'{') || rest.contains(u'}'))
                << catalogue.code.toStdString() << ": " << key.toStdString() << " has a stray brace";
        }
    }
}

// A stored text re-renders in every other language: display() of language A's text, read under B, is
// B's text of the same key. This is what fails when two keys share a text in one language but not in
// another, or when a text with placeholders matches another key's filled-in text.
TEST(CatalogueKeys, EveryTextReRendersInEveryOtherLanguage) {
    ASSERT_TRUE(L10n::useCatalogueFolder(localizationFolder()));
    const QList<InterfaceLanguage>& languages = L10n::supportedLanguages();
    for (const auto& [key, master] : english().texts) {
        const QStringList arguments = markerArguments(master);
        for (const Catalogue& catalogue : catalogues()) {
            const auto own = catalogue.texts.find(key);
            if (own == catalogue.texts.end()) continue;  // the completeness check names it
            // A text that is little more than its placeholders makes no pattern, so once filled in it is
            // not recognised; the lookup leaves such a text alone by design.
            if (!arguments.isEmpty() && 3 * arguments.size() + 3 >= graphemeCount(own->second)) continue;
            const InterfaceLanguage from = *interfaceLanguageFromCode(catalogue.code);
            const QString stored = L10n::render(key, arguments, from);
            for (InterfaceLanguage to : languages) {
                InterfaceLocalization::shared().select(to, {});
                EXPECT_EQ(L10n::display(stored), L10n::render(key, arguments, to))
                    << key.toStdString() << " from " << catalogue.code.toStdString() << " to "
                    << interfaceLanguageCode(to).toStdString();
            }
        }
    }
}

namespace {

// Texts that may equal English or carry no letters of their language's script: symbols, and "OK", which
// Japanese interfaces write in Latin letters.
bool allowedAsIs(const QString& key) {
    static const QSet<QString> keys = {QStringLiteral("export.star"), QStringLiteral("ui.293a6c4733ecdacd"),
                                       QStringLiteral("ui.de32e20193ad1042"), QStringLiteral("ui.fac2a67ad87807c4")};
    return keys.contains(key);
}

// Keys whose text follows other text directly, so it starts with a space.
bool leadingSpaceAllowed(const QString& key) {
    return key == QLatin1String("export.star") || key == QLatin1String("ui.293a6c4733ecdacd");
}

// Keys whose text comes directly before other text (the visibility button's name before the field's
// title), so it may end with a space.
bool trailingSpaceAllowed(const QString& key) {
    return key == QLatin1String("ui.145219e726b87790") || key == QLatin1String("ui.4e1449e7d5e50593");
}

bool hasLetterOfScript(const QString& text, const QList<QChar::Script>& scripts) {
    const QList<uint> points = text.toUcs4();
    for (uint point : points) {
        if (scripts.contains(QChar::script(point))) return true;
    }
    return false;
}

// The scripts a language's texts must use when they have letters at all; empty: Latin, no rule.
QList<QChar::Script> scriptsOf(const QString& code) {
    if (code == QLatin1String("zh-Hans") || code == QLatin1String("zh-Hant")) return {QChar::Script_Han};
    if (code == QLatin1String("ja")) return {QChar::Script_Hiragana, QChar::Script_Katakana, QChar::Script_Han};
    if (code == QLatin1String("ko")) return {QChar::Script_Hangul};
    if (code == QLatin1String("ru")) return {QChar::Script_Cyrillic};
    if (code == QLatin1String("ar")) return {QChar::Script_Arabic};
    return {};
}

bool hasLetters(const QString& text) {
    QString rest = text;
    rest.remove(QRegularExpression(QStringLiteral("\\{[0-9]+\\}")));
    rest.remove(QRegularExpression(QStringLiteral("VintraOffline|GPU|CPU|Python|WAV|PDF|DOCX|PCM|Markdown|HTTP|http|ID")));
    for (QChar c : rest) {
        if (c.isLetter()) return true;
    }
    return false;
}

qsizetype wordCount(const QString& text) {
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size();
}

}  // namespace

TEST(CatalogueKeys, EveryTextIsCleanAndInItsLanguagesScript) {
    static const QRegularExpression control(QStringLiteral("[\\x{0}-\\x{9}\\x{b}-\\x{1f}\\x{7f}-\\x{9f}]"));
    const Texts& master = english().texts;
    for (const Catalogue& catalogue : catalogues()) {
        const std::string code = catalogue.code.toStdString();
        const QList<QChar::Script> scripts = scriptsOf(catalogue.code);
        for (const auto& [key, text] : catalogue.texts) {
            const std::string name = code + ": " + key.toStdString();
            EXPECT_EQ(text, text.normalized(QString::NormalizationForm_C)) << name << " is not in NFC";
            EXPECT_FALSE(control.match(text).hasMatch()) << name << " holds a control character";
            if (!text.isEmpty() && !leadingSpaceAllowed(key)) {
                EXPECT_FALSE(text.front().isSpace()) << name << " starts with white space";
            }
            if (!text.isEmpty() && !trailingSpaceAllowed(key)) {
                EXPECT_FALSE(text.back().isSpace()) << name << " ends with white space";
            }
            if (allowedAsIs(key) || catalogue.code == QLatin1String("en")) continue;
            if (!scripts.isEmpty() && hasLetters(text)) {
                EXPECT_TRUE(hasLetterOfScript(text, scripts))
                    << name << " has no letter of its script: " << text.toStdString();
            }
            const auto english = master.find(key);
            if (english != master.end() && wordCount(text) > 2) {
                EXPECT_NE(text, english->second) << name << " is the English text";
            }
        }
    }
}

// The slide-challenge probe of the interface walk recognises the preview reply of the verification send by
// a phrase of its own key; the phrase has to stay part of that reply, with its case, in every language.
TEST(CatalogueKeys, TheVerificationProbesPhraseIsPartOfThePreviewReplyInEveryLanguage) {
    for (const Catalogue& catalogue : catalogues()) {
        const std::string code = catalogue.code.toStdString();
        const auto reply = catalogue.texts.find(QStringLiteral("ui.d9e171b231b4cf8b"));
        const auto phrase = catalogue.texts.find(QStringLiteral("ui.7f59bcbd7b028c41"));
        ASSERT_NE(reply, catalogue.texts.end()) << code;
        ASSERT_NE(phrase, catalogue.texts.end()) << code;
        EXPECT_FALSE(phrase->second.trimmed().isEmpty()) << code;
        EXPECT_TRUE(reply->second.contains(phrase->second, Qt::CaseSensitive))
            << code << ": \"" << phrase->second.toStdString() << "\" is not part of \""
            << reply->second.toStdString() << "\"";
    }
}
