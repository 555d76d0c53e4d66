#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "CatalogueFixture.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

void useFixtureCatalogues() {
    static const bool once = [] {
        useCatalogueFixture({
            {"en.json", R"({
            "greeting": "Good morning",
            "files": "{0} files were saved",
            "pair": "{1} before {0}",
            "lonely": "{0}",
            "colon": "{0}: {1}",
            "state": "Failed",
            "wrapped": "Error: {0}",
            "dot": "Done. {0}",
            "emoji": "\ud83d\ude00\ud83d\ude00{0}",
            "same.a": "Shared text", "same.b": "Shared text"})"},
            {"ja.json", R"({
            "greeting": "おはようございます",
            "files": "{0} 個のファイルを保存しました",
            "pair": "{0} の前に {1}",
            "state": "失敗",
            "wrapped": "エラー：{0}",
            "emoji": "絵文字{0}",
            "same.a": "共有A", "same.b": "共有B"})"},
            {"ar.json", R"({
            "state": "فشل",
            "wrapped": "خطأ: {0}",
            "pair": "{0} بعد {1}"})"},
        });
        return true;
    }();
    (void)once;
}

void select(InterfaceLanguage language) {
    InterfaceLocalization::shared().select(language, {});
}

}  // namespace

TEST(L10nDisplay, ReRendersStoredTextsInTheCurrentLanguage) {
    useFixtureCatalogues();
    struct Case {
        InterfaceLanguage language;
        QString stored;
        QString shown;
    };
    const Case cases[] = {
        {InterfaceLanguage::japanese, "Good morning", QString::fromUtf8("おはようございます")},
        {InterfaceLanguage::english, "Good morning", "Good morning"},
        {InterfaceLanguage::english, QString::fromUtf8("おはようございます"), "Good morning"},
        {InterfaceLanguage::japanese, "3 files were saved",
         QString::fromUtf8("3 個のファイルを保存しました")},
        {InterfaceLanguage::english, QString::fromUtf8("12 個のファイルを保存しました"),
         "12 files were saved"},
        {InterfaceLanguage::japanese, "B before A", QString::fromUtf8("A の前に B")},
        // A captured catalogue text is itself re-rendered, one level deep.
        {InterfaceLanguage::japanese, "Error: Failed", QString::fromUtf8("エラー：失敗")},
        // Multi-line captures cross line breaks; the end anchor does not accept a trailing line feed twice.
        {InterfaceLanguage::japanese, "Error: line one\nline two",
         QString::fromUtf8("エラー：line one\nline two")},
        // The end anchor is the very end: a trailing line feed makes another text, left as stored, or
        // stays part of the last argument ("$" would match before it and drop it).
        {InterfaceLanguage::japanese, "3 files were saved\n", "3 files were saved\n"},
        {InterfaceLanguage::japanese, "Error: x\n", QString::fromUtf8("エラー：x\n")},
        // Two emoji and one placeholder are five characters, too few for a pattern (they are seven
        // UTF-16 units, which would have been enough).
        {InterfaceLanguage::japanese, QString::fromUtf8("\U0001F600\U0001F600x"),
         QString::fromUtf8("\U0001F600\U0001F600x")},
        // Literal text of a pattern is matched literally ("." is no wildcard).
        {InterfaceLanguage::japanese, "DoneX thing", "DoneX thing"},
        {InterfaceLanguage::japanese, "Done. thing", "Done. thing"},  // no Japanese text: English again
        // Untouched: names, paths, the empty text, keys, and texts that only a lone placeholder matches.
        {InterfaceLanguage::japanese, "Lecture 7", "Lecture 7"},
        {InterfaceLanguage::japanese, "/tmp/a.wav", "/tmp/a.wav"},
        {InterfaceLanguage::japanese, "", ""},
        {InterfaceLanguage::japanese, "greeting", "greeting"},
        {InterfaceLanguage::japanese, "a: b", "a: b"},
    };
    for (const Case& c : cases) {
        select(c.language);
        EXPECT_EQ(L10n::display(c.stored), c.shown) << c.stored.toStdString();
    }
}

TEST(L10nDisplay, TheKeyMetLastWinsForASharedText) {
    useFixtureCatalogues();
    select(InterfaceLanguage::japanese);
    // Same text under same.a and same.b: the greater key of the latest language wins.
    EXPECT_EQ(L10n::display("Shared text"), QString::fromUtf8("共有B"));
}

TEST(L10nDisplay, CanonicallyEquivalentStoredTextsAreRecognised) {
    useFixtureCatalogues();
    select(InterfaceLanguage::english);
    EXPECT_EQ(L10n::display(QString::fromUtf8("\u5931\u6557")), "Failed");
}

// Shown again with its arguments isolated, a stored text reads as the lookup renders it in the current
// language: each argument in one isolate under Arabic, however the text was stored, and none elsewhere.
// The plain re-rendering adds no marks.
TEST(L10nDisplay, IsolatedArgumentsAreTheLookupsWhateverLanguageTheTextWasStoredIn) {
    useFixtureCatalogues();
    const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
    const QString detail = QStringLiteral("disk full (28).");
    struct Case {
        const char* name;
        InterfaceLanguage storedIn;
        QString stored;  // empty: "wrapped" with the detail, as the lookup rendered it in `storedIn`
        InterfaceLanguage shownIn;
        QString isolated;
        QString plain;
    };
    const QString arabicError = QString::fromUtf8("خطأ: ");
    const Case cases[] = {
        {"English shown in Arabic", InterfaceLanguage::english, "", InterfaceLanguage::arabic,
         arabicError + fsi + detail + pdi, arabicError + detail},
        {"Arabic shown in Arabic again", InterfaceLanguage::arabic, "", InterfaceLanguage::arabic,
         arabicError + fsi + detail + pdi, arabicError + fsi + detail + pdi},
        {"Arabic shown in English", InterfaceLanguage::arabic, "", InterfaceLanguage::english,
         "Error: " + detail, "Error: " + fsi + detail + pdi},
        {"English shown in Japanese", InterfaceLanguage::english, "", InterfaceLanguage::japanese,
         QString::fromUtf8("エラー：") + detail, QString::fromUtf8("エラー：") + detail},
        {"a catalogue text as the argument", InterfaceLanguage::english, "Error: Failed",
         InterfaceLanguage::arabic, arabicError + fsi + QString::fromUtf8("فشل") + pdi,
         arabicError + QString::fromUtf8("فشل")},
        {"two arguments in their new order", InterfaceLanguage::english, "B before A",
         InterfaceLanguage::arabic, fsi + "A" + pdi + QString::fromUtf8(" بعد ") + fsi + "B" + pdi,
         "A" + QString::fromUtf8(" بعد ") + "B"},
        {"an argument of two isolates keeps both", InterfaceLanguage::english,
         "Error: " + fsi + "a" + pdi + " and " + fsi + "b" + pdi, InterfaceLanguage::english,
         "Error: " + fsi + "a" + pdi + " and " + fsi + "b" + pdi,
         "Error: " + fsi + "a" + pdi + " and " + fsi + "b" + pdi},
        {"no catalogue text", InterfaceLanguage::english, detail, InterfaceLanguage::arabic, detail, detail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select(c.storedIn);
        const QString stored = c.stored.isEmpty() ? L10n::t("wrapped", detail) : c.stored;
        select(c.shownIn);
        EXPECT_EQ(L10n::displayIsolated(stored), c.isolated) << stored.toStdString();
        EXPECT_EQ(L10n::display(stored), c.plain) << stored.toStdString();
        if (c.stored.isEmpty()) {
            EXPECT_EQ(L10n::displayIsolated(stored), L10n::t("wrapped", detail));
        }
    }
}
