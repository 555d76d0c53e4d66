// ctest-label: diagnostics
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QDateTime>
#include <QFile>

#include <functional>
#include <set>

#include "Services/DiagnosticLog.h"
#include "ZuvuruvUdar/BuildPlatform.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "commerce/CommerceServiceHarness.h"
#include "commerce/DiagnosticTestKey.h"
#include "commerce/FakeDiagnosticUpload.h"

namespace {

const std::string uploadPath = "/statistic/uploadAppLog";

struct UploadFixture : ::testing::Test {
    QTemporaryDir logRoot;
    std::shared_ptr<DiagnosticLog> log;
    std::unique_ptr<CommerceServiceHarness> harness;
    std::vector<std::pair<int, int>> progress;

    void SetUp() override {
        commerceTestApplication();
        log = std::make_shared<DiagnosticLog>(logRoot.filePath("Diagnostics"), DiagnosticTestKey::publicPem());
        harness = std::make_unique<CommerceServiceHarness>(std::nullopt, log);
    }

    // One file of `lines` sealed lines, written `ageMs` ago.
    void plant(int lines, std::int64_t ageMs) {
        const QString directory = logRoot.filePath("Diagnostics");
        QDir().mkpath(directory);
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        const DiagnosticCipher cipher(DiagnosticTestKey::publicPem());
        const QString path = QDir(directory).filePath(DiagnosticLog::filename(0));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < lines; ++i) file.write(cipher.encrypt("record " + QByteArray::number(i), "app"));
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
        const auto when = QDateTime::currentDateTimeUtc().addMSecs(-ageMs);
        QFile touched(path);
        ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
        ASSERT_TRUE(touched.setFileTime(when, QFileDevice::FileModificationTime));
    }

    DiagnosticReceipt upload() {
        return finish(harness->service->uploadDiagnostics(
            [this](int done, int total) { progress.emplace_back(done, total); }, nullptr));
    }

    void expectFailure(const CommerceError& expected) {
        try {
            upload();
            ADD_FAILURE() << "uploaded";
        } catch (const CommerceError& error) {
            EXPECT_EQ(error, expected);
        }
    }
};

}  // namespace

// The upload's own start event opens a fresh file of this run, the newest part; with one older file
// planted there are two parts.
TEST_F(UploadFixture, UploadsEachPartAndReturnsTheReceipt) {
    plant(3, 5000);
    harness->signIn();
    const DiagnosticReceipt receipt = upload();
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    const auto requests = harness->server.requests(uploadPath);
    ASSERT_EQ(requests.size(), 2u);
    std::int64_t bytes = 0;
    std::set<std::string> boundaries;
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto form = parseUploadForm(requests[i]);
        ASSERT_TRUE(form);
        boundaries.insert(form->boundary);
        EXPECT_EQ(form->fields.at("id"), receipt.uploadID.toStdString() + "-" + std::to_string(i + 1));
        EXPECT_EQ(form->fields.at("device"), "linux");
        EXPECT_EQ(form->fields.at("cpuArch"), BuildPlatform::architecture().toStdString());
        EXPECT_EQ(form->fields.at("model"), "VintraOffline");
        EXPECT_EQ(form->fields.at("logLevel"), "diagnostic");
        EXPECT_EQ(form->fields.at("userId"), CommerceServiceHarness::uid);
        EXPECT_EQ(form->fields.at("appVersion"), "0.6.3");
        EXPECT_EQ(requests[i].header("x-zavren-log-format"), "clog-v2");
        bytes += static_cast<std::int64_t>(form->file.size());
        for (const QByteArray& line : QByteArray::fromStdString(form->file).split('\n')) {
            if (!line.isEmpty()) EXPECT_TRUE(DiagnosticTestKey::open(line));
        }
    }
    EXPECT_EQ(boundaries.size(), 2u);
    EXPECT_EQ(receipt.files, 2);
    EXPECT_EQ(receipt.bytes, bytes);
    EXPECT_EQ(receipt.uploadID, receipt.uploadID.toUpper());
    EXPECT_EQ(receipt.uploadID.size(), 36);
}

TEST_F(UploadFixture, ARejectedTokenRenewsOncePerPartAndResendsTheSameBytes) {
    plant(1, 5000);
    harness->signIn();
    // Part 1 is refused with the old token, and part 2 once more after the tokens are voided again.
    harness->server.invalidateAccessTokens();
    harness->server.hold(uploadPath, 3);
    Running<DiagnosticReceipt> running(harness->service->uploadDiagnostics(nullptr, nullptr));
    ASSERT_TRUE(spinUntil([&] { return harness->server.held(uploadPath) == 1; }));
    harness->server.invalidateAccessTokens();
    harness->server.release(uploadPath);
    const DiagnosticReceipt receipt = running.result();
    const auto requests = harness->server.requests(uploadPath);
    ASSERT_EQ(requests.size(), 4u);
    for (size_t resend : {1u, 3u}) {
        EXPECT_EQ(requests[resend - 1].body, requests[resend].body);
        EXPECT_EQ(requests[resend - 1].header("content-type"), requests[resend].header("content-type"));
        EXPECT_NE(requests[resend - 1].header("access_token"), requests[resend].header("access_token"));
    }
    EXPECT_EQ(receipt.files, 2);
}

TEST_F(UploadFixture, ASecondRejectionOfOnePartEndsTheUpload) {
    plant(1, 1000);
    harness->signIn();
    harness->server.script(uploadPath, ScriptedReply::envelope(4002));
    harness->server.script(uploadPath, ScriptedReply::envelope(4002));
    expectFailure(CommerceError::service(401, L10n::t("ui.ec5a662d51129fe1")));
    EXPECT_EQ(harness->server.calls(uploadPath), 2);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST_F(UploadFixture, RefusalsBeforeAnyRequest) {
    plant(1, 1000);
    expectFailure(CommerceError::authenticationRequired());
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(harness->server.calls(uploadPath), 0);
}

// Each reply answers the held first part, so a case with the part's own id fails on the count alone.
TEST_F(UploadFixture, ARepliedCountOrIdOtherThanThePartsFails) {
    using Reply = std::function<nlohmann::json(const std::string& id)>;
    const std::vector<std::pair<const char*, Reply>> cases = {
        {"no id", [](const std::string&) { return nlohmann::json{{"code", 0}, {"data", {{"uploadedCount", 1}}}}; }},
        {"an integer id",
         [](const std::string&) { return nlohmann::json{{"code", 0}, {"id", 7}, {"data", {{"uploadedCount", 1}}}}; }},
        {"a count of 2",
         [](const std::string& id) { return nlohmann::json{{"code", 0}, {"id", id}, {"data", {{"uploadedCount", 2}}}}; }},
        {"the count as text",
         [](const std::string& id) { return nlohmann::json{{"code", 0}, {"id", id}, {"data", {{"uploadedCount", "1"}}}}; }},
    };
    plant(1, 1000);
    harness->signIn();
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        const int before = harness->server.calls(uploadPath);
        harness->server.hold(uploadPath, 1);
        Running<DiagnosticReceipt> running(harness->service->uploadDiagnostics(nullptr, nullptr));
        ASSERT_TRUE(spinUntil([&] { return harness->server.held(uploadPath) == 1; }));
        const auto form = parseUploadForm(harness->server.requests(uploadPath).back());
        ASSERT_TRUE(form);
        harness->server.script(uploadPath, ScriptedReply::json(reply(form->fields.at("id"))));
        harness->server.release(uploadPath);
        try {
            running.result();
            ADD_FAILURE() << "uploaded";
        } catch (const CommerceError& error) {
            EXPECT_EQ(error, CommerceError::message(L10n::t("ui.4ece0fae027cbb6b")));
        }
        EXPECT_EQ(harness->server.calls(uploadPath), before + 1);
    }
}

// An HTTP 401 on the second part alone: the first part is not sent again, the second is resent once with
// the same body and boundary after one renewal through the token sign-in.
TEST_F(UploadFixture, ARejectionOfTheSecondPartRenewsOnlyForIt) {
    plant(1, 5000);
    harness->signIn();
    const int signIns = harness->server.calls("/VuriroDove/login");
    harness->server.hold(uploadPath, 2);
    Running<DiagnosticReceipt> running(harness->service->uploadDiagnostics(
        [this](int done, int total) { progress.emplace_back(done, total); }, nullptr));
    ASSERT_TRUE(spinUntil([&] { return harness->server.held(uploadPath) == 1; }));
    harness->server.script(uploadPath, ScriptedReply::json({{"code", 401}}, 401));
    harness->server.release(uploadPath);
    const DiagnosticReceipt receipt = running.result();
    const auto requests = harness->server.requests(uploadPath);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].body, requests[1].body);
    EXPECT_EQ(requests[1].body, requests[2].body);
    EXPECT_EQ(requests[1].header("content-type"), requests[2].header("content-type"));
    EXPECT_NE(requests[1].header("access_token"), requests[2].header("access_token"));
    EXPECT_EQ(harness->server.calls("/VuriroDove/login"), signIns + 1);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(receipt.files, 2);
}

// The reply to the part in flight would confirm it, but the account signed out meanwhile.
TEST_F(UploadFixture, ASignOutDuringAPartEndsTheUploadAsStale) {
    plant(1, 5000);
    harness->signIn();
    harness->server.hold(uploadPath, 1);
    Running<DiagnosticReceipt> running(harness->service->uploadDiagnostics(
        [this](int done, int total) { progress.emplace_back(done, total); }, nullptr));
    ASSERT_TRUE(spinUntil([&] { return harness->server.held(uploadPath) == 1; }));
    const auto form = parseUploadForm(harness->server.requests(uploadPath).back());
    ASSERT_TRUE(form);
    harness->server.script(uploadPath, ScriptedReply::json({{"code", 0}, {"id", form->fields.at("id")},
                                                            {"data", {{"uploadedCount", 1}}}}));
    finish(harness->service->logout());
    harness->server.release(uploadPath);
    try {
        running.result();
        ADD_FAILURE() << "uploaded";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::staleSession());
    }
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}}));
    EXPECT_EQ(harness->server.calls(uploadPath), 1);
}

TEST_F(UploadFixture, ASecondCallDuringAnUploadIsRefusedAndTheFirstCompletes) {
    plant(1, 5000);
    harness->signIn();
    harness->server.hold(uploadPath, 1);
    Running<DiagnosticReceipt> first(harness->service->uploadDiagnostics(nullptr, nullptr));
    ASSERT_TRUE(spinUntil([&] { return harness->server.held(uploadPath) == 1; }));
    try {
        finish(harness->service->uploadDiagnostics(nullptr, nullptr));
        ADD_FAILURE() << "a second upload ran";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::message(L10n::t("ui.5c327903ce918985")));
    }
    harness->server.release(uploadPath);
    EXPECT_EQ(first.result().files, 2);
    EXPECT_EQ(harness->server.calls(uploadPath), 2);
    // The flag is cleared with the first upload: another one may start.
    EXPECT_EQ(upload().files, 2);
}

TEST_F(UploadFixture, AForgedSystemNameCannotAddAPart) {
    plant(1, 1000);
    harness->signIn();
    harness->service->setSystemVersionSource([] { return QStringLiteral("Debian\r\n--x\r\nContent-Disposition: y"); });
    upload();
    const auto requests = harness->server.requests(uploadPath);
    ASSERT_EQ(requests.size(), 2u);
    for (const RecordedRequest& request : requests) {
        const auto form = parseUploadForm(request);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->fields.size(), 8u);
        EXPECT_EQ(form->fields.at("sysVersion"), "Debian--xContent-Disposition: y");
    }
}

TEST(DiagnosticUploadWithoutLogTest, IsRefused) {
    CommerceServiceHarness harness;
    harness.signIn();
    try {
        finish(harness.service->uploadDiagnostics(nullptr, nullptr));
        ADD_FAILURE() << "uploaded";
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::message(L10n::t("ui.5c327903ce918985")));
    }
}
