// ctest-label: update
// The update service against the TLS stand-in web service: the request, joined checks, the reply's
// bounds, the reuse of a recent release and the configuration file's rules.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Services/AppUpdateService.h"
#include "Services/ServiceThread.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const std::string path = AppUpdateService::latestVersionPath;

UpdateConfiguration updates(const QString& origin) {
    UpdateConfiguration configuration;
    configuration.productType = QStringLiteral("vintra_offline_linux");
    configuration.bundleIdentifier = QStringLiteral("com.vintra.offline.desktop");
    configuration.downloadOrigins = {origin};
    return configuration;
}

nlohmann::json release(const char* version, const std::string& fileName = {}) {
    nlohmann::json record = {{"type", "vintra_offline_linux"}, {"versionNo", version}};
    if (!fileName.empty()) record["fileName"] = fileName;
    return record;
}

CommerceError failureOf(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        return error;
    } catch (...) {
    }
    ADD_FAILURE() << "no CommerceError";
    return CommerceError::cancelled();
}

class AppUpdateServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        commerceTestApplication();
        service = std::make_unique<AppUpdateService>(testServiceConfiguration(server.origin()), updates(server.origin()),
                                                     QStringLiteral("0.6.3"), testTransport(), clock, thread.context());
    }
    std::string download(const char* name = "VintraOffline-0.7.0.zip") const {
        return server.origin().toStdString() + "/downloads/" + name;
    }

    FakeCommerceServer server;
    std::shared_ptr<FakeServiceClock> clock = std::make_shared<FakeServiceClock>();
    ServiceThread thread{"update-service-test"};
    std::unique_ptr<AppUpdateService> service;
};

TEST_F(AppUpdateServiceTest, TheRequestNamesTheProductAndVersionAndCarriesNoToken) {
    server.script(path, ScriptedReply::envelope(0, release("0.7.0", download())));
    const UpdateDisplay display = finish(service->check(nullptr));
    EXPECT_EQ(display.state, UpdateDisplay::State::available);
    EXPECT_TRUE(display.canDownload);
    const std::vector<RecordedRequest> requests = server.requests(path);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_FALSE(requests[0].hasHeader("access_token"));
    const QRegularExpression body(QStringLiteral(
        R"(\A\{"id":"[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}","params":"",)"
        R"("type":"vintra_offline_linux","version":"0\.6\.3"\}\z)"));
    EXPECT_TRUE(body.match(QString::fromStdString(requests[0].body)).hasMatch()) << requests[0].body;
}

TEST_F(AppUpdateServiceTest, OverlappingChecksShareOneRequest) {
    server.hold(path, 1);
    server.script(path, ScriptedReply::envelope(0, release("0.7.0")));
    Running<UpdateDisplay> first(service->check(nullptr));
    ASSERT_TRUE(spinUntil([&] { return server.held(path) == 1; }));
    Running<UpdateDisplay> second(service->check(nullptr));
    server.release(path);
    EXPECT_EQ(first.result(), second.result());
    EXPECT_EQ(server.calls(path), 1);

    server.hold(path, 1);
    server.script(path, ScriptedReply::json({{"code", 500}}, 500));
    Running<UpdateDisplay> failing(service->check(nullptr));
    ASSERT_TRUE(spinUntil([&] { return server.held(path) == 1; }));
    Running<UpdateDisplay> joined(service->check(nullptr));
    server.release(path);
    EXPECT_EQ(failureOf(failing.failure()), failureOf(joined.failure()));
    EXPECT_EQ(server.calls(path), 2);
    EXPECT_FALSE(finish(service->latest()).has_value());
}

TEST_F(AppUpdateServiceTest, ACancelledStarterDropsTheResultWhileAJoinedCallerGetsIt) {
    server.hold(path, 1);
    server.script(path, ScriptedReply::envelope(0, release("0.7.0")));
    const Cancel starter = ServiceCancellation::make();
    Running<UpdateDisplay> first(service->check(starter));
    ASSERT_TRUE(spinUntil([&] { return server.held(path) == 1; }));
    Running<UpdateDisplay> second(service->check(nullptr));
    starter->cancel();
    server.release(path);
    EXPECT_EQ(second.result().state, UpdateDisplay::State::available);
    const std::exception_ptr failure = first.failure();
    EXPECT_THROW(std::rethrow_exception(failure), OperationCancelled);
    EXPECT_FALSE(finish(service->latest()).has_value());
}

TEST_F(AppUpdateServiceTest, RepliesAreBoundedAndAnEmptyOneIsNotPublished) {
    server.script(path, ScriptedReply::raw(""));
    EXPECT_EQ(finish(service->check(nullptr)).state, UpdateDisplay::State::notPublished);
    server.script(path, ScriptedReply::sized(1048577));
    Running<UpdateDisplay> large(service->check(nullptr));
    EXPECT_EQ(failureOf(large.failure()).which(), CommerceError::Case::invalidResponse);
    server.script(path, ScriptedReply::json(nlohmann::json::array()));
    Running<UpdateDisplay> notObject(service->check(nullptr));
    EXPECT_EQ(failureOf(notObject.failure()).which(), CommerceError::Case::invalidResponse);
}

TEST_F(AppUpdateServiceTest, TheDownloadAddressReusesARecentReleaseOnly) {
    server.script(path, ScriptedReply::envelope(0, release("0.7.0", download())));
    finish(service->check(nullptr));
    clock->advanceMs(900000);
    EXPECT_EQ(finish(service->downloadURL(nullptr)).toString().toStdString(), download());
    EXPECT_EQ(server.calls(path), 1);
    clock->advanceMs(1000);
    server.script(path, ScriptedReply::envelope(0, release("0.7.1", download("VintraOffline-0.7.1.zip"))));
    EXPECT_EQ(finish(service->downloadURL(nullptr)).toString().toStdString(), download("VintraOffline-0.7.1.zip"));
    EXPECT_EQ(server.calls(path), 2);

    server.script(path, ScriptedReply::envelope(0, release("0.6.3", download())));
    clock->advanceMs(901000);
    Running<QUrl> notNewer(service->downloadURL(nullptr));
    const CommerceError error = failureOf(notNewer.failure());
    EXPECT_EQ(error.which(), CommerceError::Case::message);
    EXPECT_EQ(error.carriedText(), L10n::t(QStringLiteral("ui.7b03416a1d7a97e4")));
}

TEST(AppUpdateServiceConfiguration, TheFirstFileFoundIsReadWithinItsBound) {
    QTemporaryDir bundle;
    QTemporaryDir source;
    const auto write = [](const QTemporaryDir& directory, const QByteArray& bytes) {
        QFile file(directory.filePath(QString::fromLatin1(AppUpdateService::configurationFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const QByteArray valid = updates(QStringLiteral("https://downloads.example.com")).toJson().dump().c_str();
    const auto padded = [&](qsizetype size) {
        QByteArray bytes = valid;
        bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    const QStringList both = {bundle.path(), source.path()};

    try {
        AppUpdateService::configuration(both);
        ADD_FAILURE() << "no file, yet a configuration";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.which(), CommerceError::Case::invalidConfiguration);
    }
    write(source, valid);
    EXPECT_NO_THROW(AppUpdateService::configuration(both));
    write(bundle, padded(8192));
    EXPECT_NO_THROW(AppUpdateService::configuration(both));
    write(bundle, padded(8193));
    try {
        AppUpdateService::configuration(both);
        ADD_FAILURE() << "8193 bytes read";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error.which(), CommerceError::Case::invalidConfiguration);
    }
    // An invalid bundle file is not replaced by the source-tree one.
    write(bundle, QByteArray(valid).replace("vintra_offline_linux", "vintra_offline_mac"));
    EXPECT_THROW(AppUpdateService::configuration(both), CommerceError);
}

}  // namespace
