// ctest-label: account
// The service's error texts per language against the TLS stand-in: the cache file and its checks,
// freshness and the one-minute throttle, the fetched reply's rules, lookups and language changes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Services/ServiceErrorCatalogue.h"
#include "Services/ServiceErrorTable.h"
#include "Services/ServiceThread.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

constexpr std::int64_t hour = 3600000;
const std::string fetchPath = "/gateway/getErrorCode";

std::exception_ptr serviceError(std::int64_t code) {
    return std::make_exception_ptr(CommerceError::service(code, QStringLiteral("fixed text")));
}

nlohmann::json item(const nlohmann::json& id, const std::string& text) {
    return {{"msgId", id}, {"msgContent", text}};
}

class ServiceErrorCatalogueTest : public testing::Test {
  protected:
    void SetUp() override {
        select(InterfaceLanguage::english);
        catalogue = std::make_unique<ServiceErrorCatalogue>(
            CommerceHTTP(testServiceConfiguration(server.origin()), testTransport()),
            cacheRoot.path() + QStringLiteral("/error-codes"), clock, thread.context());
    }
    void TearDown() override { select(InterfaceLanguage::english); }

    static void select(InterfaceLanguage language) { InterfaceLocalization::shared().select(language, {}); }
    void prepare(bool refresh) { finish(catalogue->prepare(refresh)); }
    std::optional<QString> lookUp(std::int64_t code) { return finish(catalogue->text(serviceError(code))); }
    void cache(const QString& language, std::int64_t fetchedAt, std::map<QString, QString> messages) {
        PrivateCommerceFiles::atomic(ServiceErrorTable::encodeSaved({language, fetchedAt, std::move(messages)}),
                                     catalogue->cachePath(language));
    }
    void cacheDocument(const QString& language, const nlohmann::json& document) {
        PrivateCommerceFiles::atomic(QByteArray::fromStdString(document.dump()), catalogue->cachePath(language));
    }

    // First: the service thread's event loop needs the application.
    QCoreApplication& application = commerceTestApplication();
    FakeCommerceServer server;
    std::shared_ptr<FakeServiceClock> clock = std::make_shared<FakeServiceClock>();
    QTemporaryDir cacheRoot;
    std::unique_ptr<ServiceErrorCatalogue> catalogue;
    ServiceThread thread{"catalogue-tests"};
};

TEST(ServiceErrorLanguageTest, EveryInterfaceLanguageHasItsServiceCode) {
    const std::pair<InterfaceLanguage, const char*> table[] = {
        {InterfaceLanguage::system, "en-US"},      {InterfaceLanguage::simplifiedChinese, "zh-CN"},
        {InterfaceLanguage::english, "en-US"},     {InterfaceLanguage::traditionalChinese, "zh-TW"},
        {InterfaceLanguage::japanese, "ja-JP"},    {InterfaceLanguage::korean, "ko-KR"},
        {InterfaceLanguage::french, "fr-FR"},      {InterfaceLanguage::german, "de-DE"},
        {InterfaceLanguage::spanish, "es-ES"},     {InterfaceLanguage::italian, "it-IT"},
        {InterfaceLanguage::portuguese, "pt-PT"},  {InterfaceLanguage::russian, "ru-RU"},
        {InterfaceLanguage::arabic, "ar-SA"}};
    for (const auto& [language, code] : table)
        EXPECT_EQ(ServiceErrorCatalogue::serviceLanguage(language), QString::fromLatin1(code));
}

TEST(ServiceErrorTableTest, EntriesFollowTheRule) {
    EXPECT_TRUE(ServiceErrorTable::validEntry(QStringLiteral("A-1_b"), QStringLiteral(" Try again later ")));
    EXPECT_TRUE(ServiceErrorTable::validEntry(QString(64, u'9'), QString(1000, u'x')));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QString(65, u'9'), QStringLiteral("text")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral(""), QStringLiteral("text")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("40 01"), QStringLiteral("text")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("4001\n"), QStringLiteral("text")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("4001"), QStringLiteral("   ")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("4001"), QString(1001, u'x')));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("4001"), QStringLiteral("a\tb")));
    EXPECT_FALSE(ServiceErrorTable::validEntry(QStringLiteral("4001"), QStringLiteral("a\x7f")));
}

TEST_F(ServiceErrorCatalogueTest, AFreshCacheIsUsedWithoutARequestAndAStaleOneIsRefetched) {
    cache(QStringLiteral("en-US"), clock->now().wallMs - 23 * hour, {{QStringLiteral("4001"), QStringLiteral("cached")}});
    prepare(false);
    EXPECT_EQ(server.calls(fetchPath), 0);
    EXPECT_EQ(lookUp(4001), QStringLiteral("cached"));

    ServiceErrorCatalogue stale(CommerceHTTP(testServiceConfiguration(server.origin()), testTransport()),
                                cacheRoot.path() + QStringLiteral("/error-codes"), clock, thread.context());
    cache(QStringLiteral("en-US"), clock->now().wallMs - 24 * hour, {{QStringLiteral("4001"), QStringLiteral("cached")}});
    server.setErrorCatalogue("en-US", {item("4001", "fetched")});
    finish(stale.prepare(false));
    EXPECT_EQ(server.calls(fetchPath), 1);
    EXPECT_EQ(finish(stale.text(serviceError(4001))), QStringLiteral("fetched"));
    EXPECT_EQ(server.requests(fetchPath)[0].json["systemLan"], "en-US");
    EXPECT_TRUE(server.requests(fetchPath)[0].json["id"].is_string());
}

TEST_F(ServiceErrorCatalogueTest, ACacheFileBreakingARuleIsIgnoredEntirely) {
    const std::int64_t now = clock->now().wallMs;
    const auto messages = [](const char* text) {
        return nlohmann::json{{"4001", "good"}, {"4002", text}};
    };
    const nlohmann::json documents[] = {
        {{"version", 1}, {"language", "en-US"}, {"fetchedAt", now + 61000}, {"messages", messages("fine")}},
        {{"version", 1}, {"language", "de-DE"}, {"fetchedAt", now}, {"messages", messages("fine")}},
        {{"version", 1}, {"language", "en-US"}, {"fetchedAt", now}, {"messages", messages("   ")}},
        {{"version", 2}, {"language", "en-US"}, {"fetchedAt", now}, {"messages", messages("fine")}},
        {{"language", "en-US"}, {"fetchedAt", now}, {"messages", messages("fine")}},
    };
    for (const nlohmann::json& document : documents) {
        SCOPED_TRACE(document.dump());
        EXPECT_FALSE(ServiceErrorTable::decodeSaved(QByteArray::fromStdString(document.dump()), QStringLiteral("en-US"), now));
    }
    EXPECT_TRUE(ServiceErrorTable::decodeSaved(
        QByteArray::fromStdString(nlohmann::json({{"version", 1}, {"language", "en-US"}, {"fetchedAt", now + 60000},
                                                  {"messages", messages("fine")}})
                                      .dump()),
        QStringLiteral("en-US"), now));

    cacheDocument(QStringLiteral("en-US"), documents[2]);
    server.setErrorCatalogue("en-US", nlohmann::json::array());
    EXPECT_EQ(lookUp(4001), std::nullopt);  // the cache was not taken, so the (empty) service table was fetched
    EXPECT_EQ(server.calls(fetchPath), 1);
}

TEST_F(ServiceErrorCatalogueTest, AttemptsAreThrottledForAMinuteUnlessARefreshIsAsked) {
    for (int i = 0; i < 3; ++i) server.script(fetchPath, ScriptedReply::json({{"code", 500}}, 500));
    prepare(false);
    EXPECT_EQ(server.calls(fetchPath), 1);
    clock->advanceMs(59999);
    prepare(false);
    EXPECT_EQ(server.calls(fetchPath), 1);
    prepare(true);
    EXPECT_EQ(server.calls(fetchPath), 2);
    clock->advanceMs(60000);
    prepare(false);
    EXPECT_EQ(server.calls(fetchPath), 3);
}

TEST_F(ServiceErrorCatalogueTest, FetchedItemsKeepTheFirstOfACodeAndTakeIntegerCodes) {
    server.setErrorCatalogue("en-US", {item("4001", "  first  "), item("4001", "second"), item(4002, "numbered")});
    testing::internal::CaptureStdout();
    prepare(true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("[ErrorCatalogue] fetch language=en-US"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[ErrorCatalogue] duplicates_ignored language=en-US count=1 policy=first"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("[ErrorCatalogue] saved language=en-US entries=2"), std::string::npos) << printed;
    EXPECT_EQ(lookUp(4001), QStringLiteral("first"));
    EXPECT_EQ(lookUp(4002), QStringLiteral("numbered"));
    EXPECT_EQ(lookUp(4003), std::nullopt);
    const auto saved = ServiceErrorTable::decodeSaved(
        PrivateCommerceFiles::read(catalogue->cachePath(QStringLiteral("en-US")), ServiceErrorTable::maximumFileBytes),
        QStringLiteral("en-US"), clock->now().wallMs);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->fetchedAt, clock->now().wallMs);
    EXPECT_EQ(saved->messages.size(), 2u);
}

TEST_F(ServiceErrorCatalogueTest, ABadReplyFailsTheWholeFetchAndKeepsThePreviousTable) {
    server.setErrorCatalogue("en-US", {item("4001", "kept")});
    prepare(true);
    nlohmann::json tooMany = nlohmann::json::array();
    for (int i = 0; i < 10001; ++i) tooMany.push_back(item(i, "text"));
    const std::pair<const char*, ScriptedReply> replies[] = {
        {"a line break in a text", ScriptedReply::envelope(0, {item("4001", "new"), item("4005", "two\nlines")})},
        {"10,001 items", ScriptedReply::envelope(0, tooMany)},
        {"not an array", ScriptedReply::envelope(0, {{"4001", "new"}})},
        {"an empty item", ScriptedReply::envelope(0, {nlohmann::json::object()})},
        {"a refusal", ScriptedReply::envelope(7)},
        {"not JSON", ScriptedReply::raw("<html>")},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        server.script(fetchPath, reply);
        testing::internal::CaptureStdout();
        prepare(true);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("[ErrorCatalogue] refresh_failed language=en-US retainedCache=true"), std::string::npos)
            << printed;
        EXPECT_EQ(lookUp(4001), QStringLiteral("kept"));
    }
}

TEST_F(ServiceErrorCatalogueTest, OnlyServiceErrorsHaveTextsAndAskingForOthersSendsNothing) {
    EXPECT_EQ(finish(catalogue->text(std::make_exception_ptr(CommerceError::network()))), std::nullopt);
    EXPECT_EQ(finish(catalogue->text(std::make_exception_ptr(std::runtime_error("x")))), std::nullopt);
    EXPECT_EQ(finish(catalogue->text(nullptr)), std::nullopt);
    EXPECT_EQ(server.totalCalls(), 0);
}

TEST_F(ServiceErrorCatalogueTest, TextsAreRedactedForDisplay) {
    server.setErrorCatalogue("en-US", {item("4001", "Model file /models/secret/weights.bin is missing")});
    const auto text = lookUp(4001);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->contains(QStringLiteral("/models/secret")));
}

TEST_F(ServiceErrorCatalogueTest, ALanguageChangeCancelsTheRunningFetchAndReadsTheNewLanguagesCache) {
    server.setErrorCatalogue("en-US", {item("4001", "english")});
    cache(QStringLiteral("de-DE"), clock->now().wallMs, {{QStringLiteral("4001"), QStringLiteral("deutsch")}});
    server.hold(fetchPath, 1);
    Running<void> fetching(catalogue->prepare(true));
    ASSERT_TRUE(spinUntil([&] { return server.held(fetchPath) == 1; }));
    select(InterfaceLanguage::german);
    EXPECT_EQ(lookUp(4001), QStringLiteral("deutsch"));
    fetching.result();  // the cancelled fetch ends this call without an error
    server.release(fetchPath);
    EXPECT_FALSE(QFile::exists(catalogue->cachePath(QStringLiteral("en-US"))));
    EXPECT_EQ(server.calls(fetchPath), 1);
}

TEST_F(ServiceErrorCatalogueTest, CallsDuringAFetchJoinIt) {
    server.setErrorCatalogue("en-US", {item("4001", "joined")});
    server.hold(fetchPath, 1);
    Running<void> first(catalogue->prepare(true));
    ASSERT_TRUE(spinUntil([&] { return server.held(fetchPath) == 1; }));
    Running<void> second(catalogue->prepare(false));
    Running<std::optional<QString>> lookup(catalogue->text(serviceError(4001)));
    server.release(fetchPath);
    first.result();
    second.result();
    EXPECT_EQ(lookup.result(), QStringLiteral("joined"));
    EXPECT_EQ(server.calls(fetchPath), 1);
}

}  // namespace
