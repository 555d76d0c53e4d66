// ctest-label: core
#include <gtest/gtest.h>

#include <QUrl>

#include <functional>

#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/StrictJson.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"

namespace {

UpdateConfiguration valid() {
    UpdateConfiguration configuration;
    configuration.productType = QStringLiteral("vintra_offline_linux");
    configuration.bundleIdentifier = QStringLiteral("com.vintra.offline.desktop");
    configuration.downloadOrigins = {QStringLiteral("https://downloads.example.com")};
    return configuration;
}

bool validates(const std::function<void(UpdateConfiguration&)>& change) {
    UpdateConfiguration configuration = valid();
    change(configuration);
    try {
        configuration.validate();
        return true;
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.which(), CommerceError::Case::invalidConfiguration);
        return false;
    }
}

QStringList origins(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list.append(QStringLiteral("https://mirror%1.example.com").arg(i));
    return list;
}

TEST(UpdateConfiguration, ValidationChecksIdentityAndOrigins) {
    EXPECT_TRUE(validates([](UpdateConfiguration&) {}));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) { c.downloadOrigins = origins(0); }));
    EXPECT_TRUE(validates([](UpdateConfiguration& c) { c.downloadOrigins = origins(1); }));
    EXPECT_TRUE(validates([](UpdateConfiguration& c) { c.downloadOrigins = origins(16); }));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) { c.downloadOrigins = origins(17); }));
    const char* badOrigins[] = {"https://downloads.example.com/x", "https://downloads.example.com?a=1",
                                "https://user@downloads.example.com", "http://downloads.example.com",
                                "https://downloads.example.com#top", "downloads.example.com"};
    for (const char* origin : badOrigins) {
        EXPECT_FALSE(validates([&](UpdateConfiguration& c) { c.downloadOrigins.append(QString::fromUtf8(origin)); }))
            << origin;
    }
    EXPECT_TRUE(validates([](UpdateConfiguration& c) { c.downloadOrigins = {QStringLiteral("https://a.example.com/")}; }));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) { c.productType = QStringLiteral("Vintra_Offline_Linux"); }));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) { c.productType = QStringLiteral("vintra_offline_mac"); }));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) { c.bundleIdentifier = QStringLiteral("com.vintra.offline.Desktop"); }));
    // Turning the allow-list off does not relax the origins.
    EXPECT_FALSE(validates([](UpdateConfiguration& c) {
        c.enforceDownloadOriginAllowlist = false;
        c.downloadOrigins = origins(0);
    }));
    EXPECT_FALSE(validates([](UpdateConfiguration& c) {
        c.enforceDownloadOriginAllowlist = false;
        c.downloadOrigins = {QStringLiteral("https://a.example.com/path")};
    }));
}

TEST(UpdateConfiguration, DownloadsAreAllowedOnlyFromConfiguredHttpsOriginsAndPackageFiles) {
    UpdateConfiguration configuration = valid();
    configuration.downloadOrigins.append(QStringLiteral("https://mirror.example.com:8443"));
    const std::pair<const char*, bool> cases[] = {
        {"https://downloads.example.com/VintraOffline-0.7.0.zip", true},
        {"https://DOWNLOADS.Example.COM/VintraOffline-0.7.0.zip", true},
        {"https://downloads.example.com:443/a.zip", true},
        {"https://downloads.example.com:8443/a.zip", false},
        {"https://mirror.example.com:8443/a.zip", true},
        {"https://mirror.example.com/a.zip", false},
        {"https://downloads.example.com/a.zip?signature=abc&expires=1", true},
        {"https://downloads.example.com/a.zip#part", false},
        {"https://user@downloads.example.com/a.zip", false},
        {"https://user:secret@downloads.example.com/a.zip", false},
        {"https://downloads.example.com/X.DMG", true},
        {"https://downloads.example.com/a.pkg", true},
        {"https://downloads.example.com/a.exe", false},
        {"https://downloads.example.com/download", false},
        {"https://downloads.example.com/", false},
        {"http://downloads.example.com/a.zip", false},
        {"https://other.example.com/a.zip", false},
        {"https:///a.zip", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(configuration.allowsDownload(QString::fromUtf8(url)), allowed) << url;

    configuration.enforceDownloadOriginAllowlist = false;
    EXPECT_FALSE(configuration.restrictsDownloadOrigins());
    EXPECT_TRUE(configuration.allowsDownload(QStringLiteral("https://other.example.com/a.zip")));
    EXPECT_TRUE(configuration.allowsDownload(QUrl(QStringLiteral("https://other.example.com/a%20b.zip"))));
    EXPECT_FALSE(configuration.allowsDownload(QStringLiteral("https://other.example.com/a.exe")));
    EXPECT_FALSE(configuration.allowsDownload(QStringLiteral("https://other.example.com/a")));
    EXPECT_FALSE(configuration.allowsDownload(QStringLiteral("http://downloads.example.com/a.zip")));
    EXPECT_FALSE(configuration.allowsDownload(QStringLiteral("https://other.example.com/a.zip#x")));
}

TEST(UpdateConfiguration, DecodingIsStrictAndTheSwitchIsOptional) {
    const UpdateConfiguration decoded = UpdateConfiguration::decode(
        R"({"productType":"vintra_offline_linux","bundleIdentifier":"com.vintra.offline.desktop",)"
        R"("downloadOrigins":["https://downloads.example.com"],"extra":1})");
    EXPECT_EQ(decoded, valid());
    EXPECT_TRUE(decoded.restrictsDownloadOrigins());
    EXPECT_FALSE(decoded.toJson().contains("enforceDownloadOriginAllowlist"));

    UpdateConfiguration off = valid();
    off.enforceDownloadOriginAllowlist = false;
    EXPECT_EQ(UpdateConfiguration::fromJson(off.toJson()), off);
    nlohmann::json withNull = valid().toJson();
    withNull["enforceDownloadOriginAllowlist"] = nullptr;
    EXPECT_TRUE(UpdateConfiguration::fromJson(withNull).restrictsDownloadOrigins());

    for (const char* member : {"productType", "bundleIdentifier", "downloadOrigins"}) {
        nlohmann::json missing = valid().toJson();
        missing.erase(member);
        EXPECT_THROW(UpdateConfiguration::fromJson(missing), JsonDecodeError) << member;
    }
    nlohmann::json wrongType = valid().toJson();
    wrongType["downloadOrigins"] = "https://downloads.example.com";
    EXPECT_THROW(UpdateConfiguration::fromJson(wrongType), JsonDecodeError);
    nlohmann::json wrongSwitch = valid().toJson();
    wrongSwitch["enforceDownloadOriginAllowlist"] = "false";
    EXPECT_THROW(UpdateConfiguration::fromJson(wrongSwitch), JsonDecodeError);
}

}  // namespace
