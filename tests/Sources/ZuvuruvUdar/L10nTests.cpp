#include "ZuvuruvUdar/L10n.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "CatalogueFixture.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"

namespace {

// Every test of this file shares one fixture folder.
void useFixtureCatalogues() {
    static const bool once = [] {
        useCatalogueFixture({
            {"en.json", R"({
            "both": "Both in English", "english.only": "Only English", "count": "{0} files",
            "swap": "{1} and {0}", "twice": "{0}{0}", "odd": "{2} { 0} {} {x} {-1} {{0} {+1} {-0}",
            "language.system": "System"})"},
            {"ja.json", R"({"both": "両方", "count": "{0} 個のファイル"})"},
            {"ar.json", R"({"count": "{0} ملفات"})"},
            {"fr.json", R"({"both": "Les deux", "bad": 3})"},  // spoils all of French
            {"de.json", R"({"both": )"},                       // malformed
        });
        return true;
    }();
    (void)once;
}

void select(InterfaceLanguage language) {
    InterfaceLocalization::shared().select(language, {"en-US"});
}

}  // namespace

TEST(InterfaceLanguage, ResolvesTheSystemChoiceFromTheFirstPreferredLanguageOnly) {
    struct Case {
        QStringList preferred;
        InterfaceLanguage expected;
    };
    const Case cases[] = {
        {{"zh-Hant-TW", "en"}, InterfaceLanguage::traditionalChinese},
        {{"zh_CN"}, InterfaceLanguage::simplifiedChinese},
        {{"zh-HK"}, InterfaceLanguage::traditionalChinese},
        {{"zh_MO"}, InterfaceLanguage::traditionalChinese},
        {{"zh-Hans-CN"}, InterfaceLanguage::simplifiedChinese},
        {{"zh-SG"}, InterfaceLanguage::simplifiedChinese},
        {{"fr-CA"}, InterfaceLanguage::french},
        {{"pt-BR"}, InterfaceLanguage::portuguese},
        {{"ar-EG"}, InterfaceLanguage::arabic},
        {{"EN_gb"}, InterfaceLanguage::english},
        {{"nl-NL", "de-DE"}, InterfaceLanguage::english},
        {{"--"}, InterfaceLanguage::english},
        {{}, InterfaceLanguage::english},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveInterfaceLanguage(InterfaceLanguage::system, c.preferred), c.expected)
            << c.preferred.join(',').toStdString();
    }
    EXPECT_EQ(resolveInterfaceLanguage(InterfaceLanguage::korean, {"zh-TW"}), InterfaceLanguage::korean);
}

TEST(InterfaceLanguage, CodesNamesAndServiceCodes) {
    EXPECT_EQ(allInterfaceLanguages().size(), 13);
    EXPECT_EQ(L10n::supportedLanguages().size(), 12);
    EXPECT_EQ(L10n::supportedLanguages().first(), InterfaceLanguage::simplifiedChinese);
    EXPECT_EQ(L10n::supportedLanguages().last(), InterfaceLanguage::arabic);
    for (InterfaceLanguage language : allInterfaceLanguages()) {
        EXPECT_EQ(interfaceLanguageFromCode(interfaceLanguageCode(language)), language);
    }
    EXPECT_FALSE(interfaceLanguageFromCode(u"zh-hant").has_value());
    EXPECT_EQ(interfaceLanguageServiceCode(InterfaceLanguage::simplifiedChinese), "zh-CN");
    EXPECT_EQ(interfaceLanguageServiceCode(InterfaceLanguage::traditionalChinese), "zh-TW");
    EXPECT_EQ(interfaceLanguageServiceCode(InterfaceLanguage::portuguese), "pt");
    EXPECT_TRUE(interfaceLanguageIsRightToLeft(InterfaceLanguage::arabic));
    EXPECT_FALSE(interfaceLanguageIsRightToLeft(InterfaceLanguage::english));
    EXPECT_EQ(interfaceLanguageNativeName(InterfaceLanguage::german), "Deutsch");
}

TEST(InterfaceLanguage, JsonIsTheCodeAndUnknownCodesDecodeAsSystem) {
    EXPECT_EQ(interfaceLanguageToJson(InterfaceLanguage::japanese), nlohmann::json("ja"));
    EXPECT_EQ(interfaceLanguageFromJson(nlohmann::json("ja"), "l"), InterfaceLanguage::japanese);
    EXPECT_EQ(interfaceLanguageFromJson(nlohmann::json("xx"), "l"), InterfaceLanguage::system);
    EXPECT_EQ(interfaceLanguageFromJson(nlohmann::json("zh-hant"), "l"), InterfaceLanguage::system);
    EXPECT_ANY_THROW(interfaceLanguageFromJson(nlohmann::json(3), "l"));
}

TEST(L10n, FallsBackToEnglishThenToTheKey) {
    useFixtureCatalogues();
    struct Case {
        InterfaceLanguage language;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {InterfaceLanguage::japanese, "both", "両方"},
        {InterfaceLanguage::japanese, "english.only", "Only English"},
        {InterfaceLanguage::japanese, "nowhere", "nowhere"},
        {InterfaceLanguage::french, "both", "Both in English"},  // French was spoilt by a number value
        {InterfaceLanguage::german, "both", "Both in English"},  // German is malformed
        {InterfaceLanguage::korean, "both", "Both in English"},  // Korean has no file
        {InterfaceLanguage::english, "both", "Both in English"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L10n::render(c.key, {}, c.language), QString::fromUtf8(c.expected)) << c.key;
    }
    EXPECT_TRUE(L10n::catalogs().value("fr").isEmpty());
    EXPECT_EQ(L10n::catalogs().size(), 12);
}

TEST(L10n, NumberedPlaceholders) {
    useFixtureCatalogues();
    struct Case {
        const char* key;
        QStringList arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"swap", {"A", "B"}, "B and A"},
        {"twice", {"A", "B"}, "AA"},
        {"swap", {}, "{1} and {0}"},  // no arguments: placeholders stay as written
        {"swap", {"A"}, "{1} and A"},
        {"odd", {"A", "B"}, "{2} { 0} {} {x} {-1} {A B A"},
        {"{0}-{1}", {"x", "y"}, "x-y"},  // a missing key substitutes in the key itself
        {"{9999999999999999999999}", {"x"}, "{9999999999999999999999}"},
        {"{0", {"x"}, "{0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(L10n::render(c.key, c.arguments, InterfaceLanguage::english), QString::fromUtf8(c.expected))
            << c.key;
    }
}

TEST(L10n, ArgumentsAreIsolatedUnderArabicOnly) {
    useFixtureCatalogues();
    select(InterfaceLanguage::arabic);
    EXPECT_EQ(L10n::t("count", 42), QString::fromUtf8("\u206842\u2069 ملفات"));
    EXPECT_EQ(L10n::render("count", {"42"}, InterfaceLanguage::arabic), QString::fromUtf8("42 ملفات"));
    EXPECT_EQ(L10n::t("count"), QString::fromUtf8("{0} ملفات"));
    select(InterfaceLanguage::japanese);
    EXPECT_EQ(L10n::t("count", 42), QString::fromUtf8("42 個のファイル"));
    select(InterfaceLanguage::english);
    EXPECT_EQ(L10n::t("count", 2.0), "2.0 files");
    EXPECT_EQ(L10n::t("count", 0.1), "0.1 files");
    EXPECT_EQ(L10n::t("count", std::int64_t{-7}), "-7 files");
    EXPECT_EQ(L10n::t("count", true), "true files");
    EXPECT_EQ(L10n::t("swap", "a", QString("b")), "b and a");
}

TEST(L10n, SelectAnnouncesOnlyRealChanges) {
    useFixtureCatalogues();
    select(InterfaceLanguage::english);
    int announced = 0;
    const auto connection = QObject::connect(&InterfaceLocalization::shared(),
                                             &InterfaceLocalization::languageChanged, [&] { ++announced; });
    InterfaceLocalization::shared().select(InterfaceLanguage::system, {"en-GB"});  // still English
    EXPECT_EQ(announced, 0);
    InterfaceLocalization::shared().select(InterfaceLanguage::system, {"ja-JP"});
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(L10n::language(), InterfaceLanguage::japanese);
    EXPECT_EQ(L10n::locale().name(), "ja_JP");
    EXPECT_EQ(L10n::serviceLanguage(), "ja");
    EXPECT_EQ(InterfaceLocalization::shared().choice(), InterfaceLanguage::system);
    QObject::disconnect(connection);
}

TEST(L10n, CatalogueFolderCannotChangeOnceLoaded) {
    useFixtureCatalogues();
    (void)L10n::catalogs();
    EXPECT_FALSE(L10n::useCatalogueFolder("/elsewhere"));
}

TEST(L10n, DatesUseTheInterfaceLocaleAndTheSystemTimeZone) {
    useFixtureCatalogues();
    const QDateTime date(QDate(2026, 3, 5), QTime(14, 7), Qt::LocalTime);
    select(InterfaceLanguage::japanese);
    const QString japanese = L10n::uiFormatted(date, UiDateStyle::abbreviated, UiTimeStyle::shortened);
    EXPECT_TRUE(japanese.contains(QString::fromUtf8("2026年3月5日"))) << japanese.toStdString();
    EXPECT_TRUE(japanese.contains("14:07")) << japanese.toStdString();
    select(InterfaceLanguage::english);
    const QString english = L10n::uiFormatted(date, UiDateStyle::abbreviated, UiTimeStyle::shortened);
    EXPECT_TRUE(english.contains("Mar")) << english.toStdString();
    EXPECT_FALSE(english.contains("Thursday")) << english.toStdString();
    EXPECT_EQ(L10n::uiFormatted(date, UiDateStyle::omitted, UiTimeStyle::omitted), "");
}
