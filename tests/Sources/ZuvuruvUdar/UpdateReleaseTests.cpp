// ctest-label: core
#include <gtest/gtest.h>

#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/JSONValue.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"
#include "ZuvuruvUdar/UpdateRelease.h"

namespace {

const QString current = QStringLiteral("0.6.3");

UpdateConfiguration configuration() {
    UpdateConfiguration configuration;
    configuration.productType = QStringLiteral("vintra_offline_linux");
    configuration.bundleIdentifier = QStringLiteral("com.vintra.offline.desktop");
    configuration.downloadOrigins = {QStringLiteral("https://downloads.example.com")};
    return configuration;
}

JSONObject base(const char* version = "0.7.0") {
    return JSONObject{{QStringLiteral("type"), QStringLiteral("vintra_offline_linux")},
                      {QStringLiteral("versionNo"), QString::fromUtf8(version)}};
}

JSONObject with(JSONObject object, const char* key, JSONValue value) {
    object.insert(QString::fromUtf8(key), std::move(value));
    return object;
}

struct Parsed {
    UpdateRelease release;
    QStringList console;
};

Parsed parse(const JSONValue& record) {
    Parsed parsed;
    parsed.release = UpdateRelease::parse(record, current, configuration(),
                                          [&](const QString& line) { parsed.console.append(line); });
    return parsed;
}

std::optional<CommerceError::Case> failure(const JSONValue& record) {
    try {
        parse(record);
        return std::nullopt;
    } catch (const CommerceError& error) {
        return error.which();
    }
}

QString refusedDownloadText(const JSONValue& record) {
    try {
        parse(record);
    } catch (const CommerceError& error) {
        if (error.which() == CommerceError::Case::message) return error.carriedText();
    }
    return {};
}

TEST(UpdateRelease, NullIsNotPublishedAndOnlyAReleaseOfThisBuildIsRead) {
    const Parsed none = parse(JSONValue());
    EXPECT_EQ(none.release.display.state, UpdateDisplay::State::notPublished);
    EXPECT_EQ(none.release.display.currentVersion, current);
    EXPECT_FALSE(none.release.downloadURL.has_value());

    using Case = CommerceError::Case;
    EXPECT_EQ(failure(JSONObject{}), Case::invalidResponse);
    EXPECT_EQ(failure(JSONValue(QStringLiteral("0.7.0"))), Case::invalidResponse);
    EXPECT_EQ(failure(JSONArray{}), Case::invalidResponse);
    EXPECT_EQ(failure(JSONValue(true)), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "type", QStringLiteral("vintra_offline_mac"))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "bundleIdentifier", QStringLiteral("com.other"))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "architecture", QStringLiteral("ARM64"))), Case::invalidResponse);
    const QString foreign = BuildPlatform::architecture() == u"arm64" ? QStringLiteral("x86_64")
                                                                       : QStringLiteral("arm64");
    EXPECT_EQ(failure(with(base(), "architecture", foreign)), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "architecture", JSONValue(true))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "versionNo", QStringLiteral("latest"))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "versionNo", JSONValue(1.5))), Case::invalidResponse);
    JSONObject noVersion = base();
    noVersion.remove(QStringLiteral("versionNo"));
    EXPECT_EQ(failure(noVersion), Case::invalidResponse);

    EXPECT_EQ(failure(with(base(), "architecture", QStringLiteral("universal"))), std::nullopt);
    EXPECT_EQ(failure(with(base(), "architecture", BuildPlatform::architecture())), std::nullopt);
    EXPECT_EQ(failure(with(base(), "bundleIdentifier", QStringLiteral("com.vintra.offline.desktop"))), std::nullopt);

    // An integer type is read as its decimal text.
    UpdateConfiguration numeric = configuration();
    EXPECT_THROW(UpdateRelease::parse(with(base(), "type", 7), current, numeric, [](const QString&) {}),
                 CommerceError);
    // A configuration that fails validation or a running version that does not parse.
    numeric.productType = QStringLiteral("7");
    try {
        UpdateRelease::parse(with(base(), "type", 7), current, numeric, [](const QString&) {});
        ADD_FAILURE();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.which(), Case::invalidConfiguration);
    }
    try {
        UpdateRelease::parse(base(), QStringLiteral("dev"), configuration(), [](const QString&) {});
        ADD_FAILURE();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.which(), Case::invalidConfiguration);
    }
}

TEST(UpdateRelease, TheStateComparesVersionsByPrecedence) {
    const std::pair<const char*, UpdateDisplay::State> cases[] = {
        {"0.6.3.0", UpdateDisplay::State::upToDate}, {"v0.6.3", UpdateDisplay::State::upToDate},
        {"0.6.2", UpdateDisplay::State::upToDate},   {"0.6.3-rc.1", UpdateDisplay::State::upToDate},
        {"0.6.4", UpdateDisplay::State::available},  {"0.10", UpdateDisplay::State::available},
    };
    for (const auto& [version, state] : cases) {
        const Parsed parsed = parse(base(version));
        EXPECT_EQ(parsed.release.display.state, state) << version;
        EXPECT_EQ(parsed.release.display.latestVersion, QString::fromUtf8(version));
    }
    EXPECT_EQ(parse(with(base(), "versionNo", 1)).release.display.state, UpdateDisplay::State::available);
}

TEST(UpdateRelease, TextMembersAreBoundedAndChecked) {
    using Case = CommerceError::Case;
    const Parsed notes = parse(with(with(base(), "remark", QStringLiteral("  Faster start.\n")), "addTime",
                                    QStringLiteral(" 2026-12-01 ")));
    EXPECT_EQ(notes.release.display.releaseNotes, QStringLiteral("Faster start."));
    EXPECT_EQ(notes.release.display.publishedAt, QStringLiteral("2026-12-01"));
    // An empty description hides the remark; a null one does not.
    EXPECT_EQ(parse(with(with(base(), "description", QString()), "remark", QStringLiteral("r")))
                  .release.display.releaseNotes,
              QString());
    EXPECT_EQ(parse(with(with(base(), "description", JSONValue()), "remark", QStringLiteral("r")))
                  .release.display.releaseNotes,
              QStringLiteral("r"));

    EXPECT_EQ(failure(with(base(), "description", JSONArray{})), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "description", JSONObject{})), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "addTime", 1733011200)), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "addTime", QString(81, u'1'))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "description", QStringLiteral("a\x01z"))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "description", QStringLiteral("a\x7fz"))), Case::invalidResponse);
    EXPECT_EQ(failure(with(base(), "description", QStringLiteral("a\tb\r\nc"))), std::nullopt);
    // Characters are grapheme clusters: 8000 "e" + combining accent fit, 8001 do not.
    const QString accented = QStringLiteral("e\u0301");
    EXPECT_EQ(failure(with(base(), "description", accented.repeated(8000))), std::nullopt);
    EXPECT_EQ(failure(with(base(), "description", accented.repeated(8001))), Case::invalidResponse);
}

TEST(UpdateRelease, NotesByLanguageComeFromAStrictlyDecodedList) {
    const auto listed = [](const QString& notes) {
        return parse(with(base(), "description", notes));
    };
    const Parsed two = listed(QStringLiteral(
        R"([{"lan":"zh-CN","content":""},{"lan":"zh-CN","content":"更快"},{"lan":"zh-CN","content":"later"},)"
        R"({"lan":"en-US","content":" Faster "},{"lan":"fr-FR","content":"Plus"},{"lan":7,"content":"x"},)"
        R"({"lan":"en-US","content":7}])"));
    const std::map<QString, QString> expected = {{QStringLiteral("zh-CN"), QStringLiteral("更快")},
                                                 {QStringLiteral("en-US"), QStringLiteral("Faster")}};
    EXPECT_EQ(two.release.display.releaseNotesByLanguage, expected);
    EXPECT_TRUE(two.release.display.releaseNotes.isEmpty());
    EXPECT_TRUE(two.console.isEmpty());

    // The opening bracket may be missing before a list that ends with one.
    EXPECT_EQ(listed(QStringLiteral(R"({"lan":"en-US","content":"A"},{"lan":"zh-CN","content":"B"}])"))
                  .release.display.releaseNotesByLanguage.size(),
              2u);

    QString many = QStringLiteral("[");
    for (int i = 0; i < 65; ++i) many += QStringLiteral(R"({"lan":"en-US","content":"n"},)");
    many.chop(1);
    many += u']';
    const QString deep = QString(300, u'[') + QString(300, u']');
    const QString unusable[] = {QStringLiteral(R"({"lan":"en-US","content":"A"})"), many, deep,
                                QStringLiteral("[1,2]"), QStringLiteral("[not json")};
    for (const QString& notes : unusable) {
        const Parsed parsed = listed(notes);
        EXPECT_TRUE(parsed.release.display.releaseNotesByLanguage.empty()) << notes.left(40).toStdString();
        EXPECT_TRUE(parsed.release.display.releaseNotes.isEmpty());
        EXPECT_EQ(parsed.console, QStringList{QStringLiteral("[Update] release_notes_unavailable format=json")});
    }
}

TEST(UpdateRelease, LocalizedNotesFollowTheInterfaceLanguage) {
    UpdateDisplay display(current);
    display.releaseNotes = QStringLiteral("plain");
    EXPECT_EQ(display.localizedReleaseNotes(), QStringLiteral("plain"));
    display.releaseNotesByLanguage = {{QStringLiteral("zh-CN"), QStringLiteral("中文")},
                                      {QStringLiteral("en-US"), QStringLiteral("English")}};
    const InterfaceLanguage before = InterfaceLocalization::shared().choice();
    const std::pair<InterfaceLanguage, const char*> cases[] = {
        {InterfaceLanguage::english, "English"},
        {InterfaceLanguage::german, "English"},
        {InterfaceLanguage::simplifiedChinese, "中文"},
        {InterfaceLanguage::traditionalChinese, "中文"},
    };
    for (const auto& [language, notes] : cases) {
        InterfaceLocalization::shared().select(language, {QStringLiteral("en")});
        EXPECT_EQ(display.localizedReleaseNotes(), QString::fromUtf8(notes));
    }
    display.releaseNotesByLanguage.erase(QStringLiteral("zh-CN"));
    EXPECT_EQ(display.localizedReleaseNotes(), QStringLiteral("English"));
    display.releaseNotesByLanguage = {{QStringLiteral("en-US"), QStringLiteral("English")}};
    EXPECT_EQ(display.localizedReleaseNotes(), QStringLiteral("English"));
    display.releaseNotesByLanguage = {{QStringLiteral("zh-CN"), QStringLiteral("中文")}};
    InterfaceLocalization::shared().select(InterfaceLanguage::english, {QStringLiteral("en")});
    EXPECT_EQ(display.localizedReleaseNotes(), QString());
    InterfaceLocalization::shared().select(before, {QStringLiteral("en")});
}

TEST(UpdateRelease, TheDownloadAddressIsCheckedWhateverTheState) {
    const Parsed spaced =
        parse(with(base(), "fileName", QStringLiteral(" https://downloads.example.com/Vintra Offline 0.7.zip ")));
    ASSERT_TRUE(spaced.release.downloadURL.has_value());
    EXPECT_EQ(spaced.release.downloadURL->toString(QUrl::FullyEncoded),
              QStringLiteral("https://downloads.example.com/Vintra%20Offline%200.7.zip"));
    EXPECT_TRUE(spaced.release.display.canDownload);

    const Parsed upToDate = parse(with(base("0.6.3"), "fileName", QStringLiteral("https://downloads.example.com/a.zip")));
    EXPECT_TRUE(upToDate.release.downloadURL.has_value());
    EXPECT_FALSE(upToDate.release.display.canDownload);
    EXPECT_FALSE(parse(base()).release.display.canDownload);

    const QString refused = L10n::t(QStringLiteral("ui.6d99a9d6f33eb57c"));
    ASSERT_NE(refused, QStringLiteral("ui.6d99a9d6f33eb57c"));
    const char* addresses[] = {"https://downloads.example.com/a\t.zip", "https://downloads.example.com/a\n.zip",
                               "https://downloads.example.com/a\u200b.zip", "https://downloads.example.com/a.exe",
                               "https://other.example.com/a.zip", "http://downloads.example.com/a.zip",
                               "https://downloads.example.com/a.zip#x"};
    for (const char* address : addresses) {
        for (const char* version : {"0.7.0", "0.6.0"}) {
            EXPECT_EQ(refusedDownloadText(with(base(version), "fileName", QString::fromUtf8(address))), refused)
                << address << " " << version;
        }
    }
}

}  // namespace
