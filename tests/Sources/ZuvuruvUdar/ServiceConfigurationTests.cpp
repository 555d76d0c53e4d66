// ctest-label: core
#include <gtest/gtest.h>

#include <functional>

#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

const QString publicKeyPem = QStringLiteral(
    "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEAuXHzTNf04nwieAtdW66lUIQVdgcWiRGLOWT3CchOpas=\n-----END "
    "PUBLIC KEY-----\n");

ServiceConfiguration::Release::Model model(const char* kind, std::optional<QString> fileId = std::nullopt) {
    return {QStringLiteral("vintra-asr"),
            QStringLiteral("asr.large_v2"),
            QStringLiteral("2024.06.1"),
            {QString::fromUtf8(kind), std::move(fileId)}};
}

ServiceConfiguration valid() {
    ServiceConfiguration configuration;
    configuration.apiOrigin = QStringLiteral("https://api.example.com");
    configuration.architecture = BuildPlatform::architecture();
    configuration.manifestKeys = {{QStringLiteral("k1"), publicKeyPem}};
    configuration.allowedOrigins = {QStringLiteral("https://models.example.com")};
    configuration.browserLoginOrigin = ServiceConfiguration::builtInBrowserLoginOrigins().first();
    configuration.release.engineKind = QStringLiteral("speech");
    configuration.release.primary = model("directory");
    return configuration;
}

bool validates(const std::function<void(ServiceConfiguration&)>& change) {
    ServiceConfiguration configuration = valid();
    change(configuration);
    try {
        configuration.validate();
        return true;
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidConfiguration());
        return false;
    }
}

}  // namespace

TEST(ServiceConfigurationTest, HttpsOriginNormalises) {
    struct Case {
        const char* text;
        std::optional<QString> origin;
    } cases[] = {
        {"https://Models.Example.COM", QStringLiteral("https://models.example.com")},
        {"https://models.example.com:443/", QStringLiteral("https://models.example.com")},
        {"https://models.example.com:8443", QStringLiteral("https://models.example.com:8443")},
        {"https://[::1]:9000", QStringLiteral("https://[::1]:9000")},
        {"https://models.example.com/path", std::nullopt},
        {"https://models.example.com?", std::nullopt},
        {"https://models.example.com#", std::nullopt},
        {"https://user@models.example.com", std::nullopt},
        {"https://user:pw@models.example.com", std::nullopt},
        {"http://models.example.com", std::nullopt},
        // The scheme is read as written.
        {"HTTPS://models.example.com", std::nullopt},
        {"https://", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https://models.example.com:99999", std::nullopt},
        {"models.example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServiceConfiguration::httpsOrigin(QString::fromUtf8(c.text)), c.origin) << c.text;
    }
}

TEST(ServiceConfigurationTest, TrustedDownloads) {
    ServiceConfiguration configuration = valid();
    configuration.allowedOrigins = {QStringLiteral("https://Models.Example.com:443/"),
                                    QStringLiteral("http://plain.example.com"),
                                    QStringLiteral("https://cdn.example.com:8443")};
    struct Case {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://models.example.com/files/a.bin?sig=abc&exp=1", true},
        {"https://MODELS.example.com/a", true},
        {"https://models.example.com:443/a", true},
        {"https://cdn.example.com:8443/a", true},
        {"https://cdn.example.com/a", false},
        {"https://models.example.com:444/a", false},
        {"https://models.example.com/a#part", false},
        {"https://me@models.example.com/a", false},
        {"http://models.example.com/a", false},
        {"http://plain.example.com/a", false},
        {"https://evil.example.com/a", false},
        {"not a url", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(configuration.isTrustedDownload(QString::fromUtf8(c.url)), c.trusted) << c.url;
}

TEST(ServiceConfigurationTest, IdentifierPattern) {
    EXPECT_TRUE(ServiceConfiguration::identifier(QString(128, u'a')));
    EXPECT_FALSE(ServiceConfiguration::identifier(QString(129, u'a')));
    EXPECT_FALSE(ServiceConfiguration::identifier(QString()));
    EXPECT_TRUE(ServiceConfiguration::identifier(QStringLiteral("a.b_c-D9")));
    EXPECT_FALSE(ServiceConfiguration::identifier(QStringLiteral("a b")));
    EXPECT_FALSE(ServiceConfiguration::identifier(QStringLiteral("a/b")));
    EXPECT_FALSE(ServiceConfiguration::identifier(QStringLiteral("abc\n")));
}

TEST(ServiceConfigurationTest, ValidateRules) {
    EXPECT_TRUE(validates([](ServiceConfiguration&) {}));
    EXPECT_FALSE(validates(
        [](ServiceConfiguration& c) { c.apiOrigin = QStringLiteral("https://api.example.com/v1"); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) { c.architecture = c.architecture.toUpper(); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) { c.architecture = QStringLiteral("ppc64"); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) { c.manifestKeys.clear(); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) { c.allowedOrigins.clear(); }));
    EXPECT_FALSE(validates(
        [](ServiceConfiguration& c) { c.allowedOrigins = {QStringLiteral("http://x.example.com")}; }));
    EXPECT_TRUE(validates([](ServiceConfiguration& c) {
        c.allowedOrigins.clear();
        for (int i = 0; i < 32; ++i)
            c.allowedOrigins.append(QStringLiteral("https://m%1.example.com").arg(i));
    }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) {
        c.allowedOrigins.clear();
        for (int i = 0; i < 33; ++i)
            c.allowedOrigins.append(QStringLiteral("https://m%1.example.com").arg(i));
    }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) {
        c.browserLoginOrigin = QStringLiteral("https://elsewhere.example.com:8806");
    }));
    EXPECT_TRUE(validates([](ServiceConfiguration& c) {
        c.browserLoginOrigin = ServiceConfiguration::builtInBrowserLoginOrigins().last();
    }));
}

TEST(ServiceConfigurationTest, ValidatePathPrefix) {
    struct Case {
        std::optional<QString> prefix;
        bool valid;
    } cases[] = {
        {std::nullopt, true},
        {QString(), true},
        {QStringLiteral("/api"), true},
        {QStringLiteral("/") + QString(64, u'a'), true},
        {QStringLiteral("/") + QString(65, u'a'), false},
        {QStringLiteral("/"), false},
        {QStringLiteral("/a/b"), false},
        {QStringLiteral("/9api"), false},
        {QStringLiteral("/api\n"), false},
        {QStringLiteral("api"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            validates([&](ServiceConfiguration& configuration) { configuration.apiPathPrefix = c.prefix; }),
            c.valid)
            << c.prefix.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST(ServiceConfigurationTest, ValidateReleaseModels) {
    EXPECT_FALSE(validates([](ServiceConfiguration& c) { c.release.primary = model("file"); }));
    EXPECT_TRUE(validates(
        [](ServiceConfiguration& c) { c.release.primary = model("file", QStringLiteral("weights")); }));
    EXPECT_FALSE(validates(
        [](ServiceConfiguration& c) { c.release.primary = model("File", QStringLiteral("weights")); }));
    EXPECT_FALSE(
        validates([](ServiceConfiguration& c) { c.release.primary = model("file", QStringLiteral("a b")); }));
    EXPECT_TRUE(validates(
        [](ServiceConfiguration& c) { c.release.primary = model("directory", QStringLiteral("a b")); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) {
        c.release.realtime = model("directory");
        c.release.realtime->modelVersion = QString();
    }));
}

TEST(ServiceConfigurationTest, ValidateManifestKeys) {
    EXPECT_FALSE(validates(
        [](ServiceConfiguration& c) { c.manifestKeys[QStringLiteral("k2")] = QStringLiteral("not a key"); }));
    EXPECT_FALSE(validates([](ServiceConfiguration& c) {
        QString withoutOpening = publicKeyPem;
        withoutOpening.remove(QStringLiteral("-----BEGIN PUBLIC KEY-----"));
        c.manifestKeys[QStringLiteral("k2")] = withoutOpening;
    }));
}

TEST(ServiceConfigurationTest, ReleaseModelsInRoleOrder) {
    ServiceConfiguration::Release release = valid().release;
    release.realtime = model("directory");
    const auto models = release.models();
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].first, QStringLiteral("primary"));
    EXPECT_EQ(models[1].first, QStringLiteral("realtime"));
}

TEST(ServiceConfigurationTest, JsonRoundTripAndStrictDecoding) {
    ServiceConfiguration configuration = valid();
    configuration.apiPathPrefix = QStringLiteral("/zavren");
    configuration.release.companion = model("file", QStringLiteral("entry"));
    const nlohmann::json json = configuration.toJson();
    EXPECT_EQ(ServiceConfiguration::fromJson(json), configuration);
    EXPECT_FALSE(valid().toJson().contains("apiPathPrefix"));

    nlohmann::json withNull = valid().toJson();
    withNull["apiPathPrefix"] = nullptr;
    withNull["release"]["realtime"] = nullptr;
    withNull["unknown"] = 1;
    EXPECT_EQ(ServiceConfiguration::fromJson(withNull), valid());

    for (const char* member :
         {"apiOrigin", "architecture", "manifestKeys", "allowedOrigins", "browserLoginOrigin", "release"}) {
        nlohmann::json missing = valid().toJson();
        missing.erase(member);
        EXPECT_THROW(ServiceConfiguration::fromJson(missing), JsonDecodeError) << member;
    }
    nlohmann::json wrongType = valid().toJson();
    wrongType["allowedOrigins"] = "https://models.example.com";
    EXPECT_THROW(ServiceConfiguration::fromJson(wrongType), JsonDecodeError);
    nlohmann::json nullEntry = valid().toJson();
    nullEntry["release"]["primary"]["entry"] = nullptr;
    EXPECT_THROW(ServiceConfiguration::fromJson(nullEntry), JsonDecodeError);
}
