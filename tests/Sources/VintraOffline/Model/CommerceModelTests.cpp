// ctest-label: account
// The service model against the TLS stand-in: construction with and without a configuration, the memory
// gate and its text, the one-time restore, the one operation runner with its failure path, report and
// alerts, the account feedback, and the orderly shutdown.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>

#include "CommerceModelHarness.h"
#include "Model/OperationFailure.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"
#include "ZuvuruvUdar/StrictJson.h"

namespace {

const std::string loginPath = "/VuriroDove/login";
const std::string catalogueFetch = "/gateway/getErrorCode";

TEST(CommerceModelTest, TheMemoryGateAndTheRequirementText) {
    struct Case {
        quint64 bytes;
        bool passes;
        const char* amount;
    };
    const Case cases[] = {{17179869184ULL, true, "16"},
                          {17179869183ULL, false, "15.9"},
                          {8ULL << 30, false, "8"},
                          {12884901887ULL, false, "11.9"},
                          {8000000000ULL, false, "7.4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        CommerceModelHarness h;
        h.memory = c.bytes;
        CommerceModel& model = h.make();
        EXPECT_EQ(model.hardwareRequirementsMessage(), L10n::t(QStringLiteral("models.memoryDetails"), QString::fromLatin1(c.amount)));
        model.prepareModels();
        if (c.passes) {
            h.settled();
            EXPECT_EQ(h.installer->calls, QStringList{QStringLiteral("prepare")});
            EXPECT_FALSE(model.accountErrorAlert());
        } else {
            EXPECT_FALSE(model.busy());
            EXPECT_TRUE(h.installer->calls.isEmpty());
            ASSERT_TRUE(model.accountErrorAlert());
            EXPECT_EQ(model.accountErrorAlert()->scope, AccountAlertScope::account);
            EXPECT_EQ(model.accountErrorAlert()->message, CommerceError::insufficientPhysicalMemory().errorDescription());
        }
    }
}

TEST(CommerceModelTest, WithoutAConfigurationTheModelShowsItAndEveryAccountActionDoesNothing) {
    CommerceModelHarness h;
    CommerceModel& model = h.make({.configured = false});
    EXPECT_EQ(model.error(), keyText("ui.2c91b523b9a4cb43"));
    EXPECT_EQ(model.service(), nullptr);
    model.login(h.input(), QString::fromLatin1(h.password));
    model.beginVerification(h.input());
    model.logout();
    model.uploadDiagnostics();
    model.restore(true);
    EXPECT_TRUE(model.restored());
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(h.server.totalCalls(), 0);
    EXPECT_EQ(h.vault->calls(MemoryVault::Call::read), 0);
    EXPECT_TRUE(h.diagnostics->events().isEmpty());
    h.shutDown();
}

TEST(CommerceModelTest, TheRestoreRunsOnceAndNotAtAllWithServiceAccessOff) {
    {
        CommerceModelHarness h;
        h.storeSession();
        CommerceModel& model = h.make();
        QSignalSpy accountChanges(&model, &CommercePort::accountChanged);
        model.restore(false);
        model.restore(false);
        h.settled();
        EXPECT_EQ(h.vault->calls(MemoryVault::Call::read), 1);
        ASSERT_TRUE(model.account());
        EXPECT_EQ(model.account()->uid, h.uid);
        EXPECT_EQ(accountChanges.count(), 1);
        EXPECT_EQ(h.installer->calls, QStringList{QStringLiteral("cleanAbandonedRuntime")});
    }
    CommerceModelHarness h;
    h.storeSession();
    CommerceModel& model = h.make({.enabled = false});
    model.restore(true);
    EXPECT_FALSE(model.restored());
    EXPECT_EQ(h.vault->calls(MemoryVault::Call::read), 0);
    EXPECT_EQ(h.server.totalCalls(), 0);  // no catalogue refresh either
    model.login(h.input(), QString::fromLatin1(h.password));
    EXPECT_EQ(model.message(), keyText("ui.de282853c4a66d28"));
    EXPECT_FALSE(model.busy());
}

TEST(CommerceModelTest, TwoQuickTapsStartOneOperation) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    model.login(h.input(), QString::fromLatin1(h.password));
    model.login(h.input(), QString::fromLatin1(h.password));
    EXPECT_EQ(model.operation(), keyText("ui.9e27d3fb2bfb4146"));
    h.settled();
    EXPECT_EQ(h.server.calls(loginPath), 1);
    EXPECT_EQ(model.message(), keyText("ui.645b934deb86c302"));
    EXPECT_TRUE(model.operation().isEmpty());
}

TEST(CommerceModelTest, AFailedOperationShowsTheServicesTextWhenItsCatalogueHasOne) {
    struct Case {
        const char* name;
        bool catalogued;
    };
    for (const Case c : {Case{"catalogued", true}, Case{"not catalogued", false}}) {
        SCOPED_TRACE(c.name);
        CommerceModelHarness h;
        if (c.catalogued) h.server.setErrorCatalogue("en-US", {{{"msgId", 401}, {"msgContent", "Sign in again, please."}}});
        CommerceModel& model = h.make();
        h.server.script(loginPath, ScriptedReply::json({{"code", 401}}, 401));
        model.login(h.input(), QString::fromLatin1(h.password));
        h.settled();
        const QString expected = c.catalogued ? QStringLiteral("Sign in again, please.")
                                              : CommerceError::service(401, keyText("ui.ec5a662d51129fe1")).errorDescription();
        EXPECT_EQ(model.error(), expected);
        ASSERT_TRUE(model.accountErrorAlert());
        EXPECT_EQ(model.accountErrorAlert()->message, expected);
        EXPECT_EQ(model.accountErrorAlert()->scope, AccountAlertScope::account);
        EXPECT_FALSE(model.busy());
        EXPECT_FALSE(model.account());
    }
}

TEST(CommerceModelTest, TheFailureReportIsOwnerOnlyWithFiveStrings) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    h.server.script(loginPath, ScriptedReply::raw("not json"));
    model.login(h.input(), QString::fromLatin1(h.password));
    h.settled();
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(model.failureReportPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const nlohmann::json report = parseJsonStrict(PrivateCommerceFiles::read(model.failureReportPath(), 4096));
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report.size(), 5u);
    for (const auto& [key, value] : report.items()) EXPECT_TRUE(value.is_string()) << key;
    EXPECT_EQ(report["operation"], keyText("ui.9e27d3fb2bfb4146").toStdString());
    EXPECT_EQ(report["stage"], keyText("ui.3f66ed8b58cd906f").toStdString());
    EXPECT_EQ(report["domain"], "CommerceError");
    EXPECT_EQ(report["code"], std::to_string(static_cast<int>(CommerceError::Case::invalidResponse)));
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(report["time"]), Qt::ISODate).isValid());
    EXPECT_TRUE(QString::fromStdString(report["time"]).endsWith(u'Z'));
    EXPECT_EQ(report.dump().find(h.password), std::string::npos);
}

// An error category whose name breaks the domain rule.
class SpacedCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "spaced name"; }
    std::string message(int) const override { return "x"; }
};
class LongCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return long_.c_str(); }
    std::string message(int) const override { return "x"; }

  private:
    std::string long_ = std::string(121, 'a');
};

TEST(OperationFailureTest, DomainsAndCodesAreStableOrOther) {
    static const SpacedCategory spaced;
    static const LongCategory tooLong;
    const auto domainOf = [](auto error) { return OperationFailure::domain(std::make_exception_ptr(error)); };
    EXPECT_EQ(domainOf(std::system_error(5, spaced)), "other");
    EXPECT_EQ(domainOf(std::system_error(5, tooLong)), "other");
    EXPECT_EQ(domainOf(std::system_error(ENOENT, std::generic_category())), "generic");
    EXPECT_EQ(OperationFailure::code(std::make_exception_ptr(std::system_error(ENOENT, std::generic_category()))), ENOENT);
    EXPECT_EQ(domainOf(CommerceError::timedOut()), "CommerceError");
    EXPECT_EQ(OperationFailure::code(std::make_exception_ptr(CommerceError::timedOut())),
              static_cast<int>(CommerceError::Case::timedOut));
    EXPECT_EQ(domainOf(JsonDecodeError("a", "b")), "JsonDecodeError");
    EXPECT_EQ(OperationFailure::code(std::make_exception_ptr(JsonDecodeError("a", "b"))), 0);
    EXPECT_EQ(domainOf(std::runtime_error("x")), "other");
}

TEST(OperationFailureTest, EveryKindOfFailureHasItsText) {
    const auto textOf = [](auto error) { return CommerceModel::operationErrorMessage(std::make_exception_ptr(error)); };
    const auto errnoText = [&](int code) { return textOf(std::system_error(code, std::generic_category())); };
    EXPECT_EQ(errnoText(ENOSPC), keyText("ui.a3a00a4c70b4ffbb"));
    EXPECT_EQ(errnoText(EDQUOT), keyText("ui.a3a00a4c70b4ffbb"));
    EXPECT_EQ(errnoText(ENOENT), keyText("ui.1da8d041558cfddf"));
    EXPECT_EQ(textOf(std::system_error(ENOENT, std::system_category())), keyText("ui.1da8d041558cfddf"));
    EXPECT_EQ(errnoText(EACCES), keyText("ui.a013d8dd7ef7ae40"));
    EXPECT_EQ(errnoText(EPERM), keyText("ui.a013d8dd7ef7ae40"));
    EXPECT_EQ(errnoText(EROFS), keyText("ui.a013d8dd7ef7ae40"));
    EXPECT_EQ(errnoText(EIO), keyText("ui.fbea4521bd5eb619"));
    EXPECT_EQ(textOf(std::system_error(std::make_error_code(std::future_errc::broken_promise))),
              keyText("ui.fbea4521bd5eb619"));
    EXPECT_EQ(textOf(TransportFailure("reset by peer")), keyText("ui.e7b068fd0444df93"));
    EXPECT_EQ(textOf(CommerceError::connectionLost()), CommerceError::connectionLost().errorDescription());
    EXPECT_EQ(textOf(JsonDecodeError("data", "not an object")), keyText("ui.dcd31a1d6390879c"));
    EXPECT_EQ(textOf(std::runtime_error("/home/ada/secret")), keyText("ui.dcd31a1d6390879c"));
}

TEST(CommerceModelTest, PresentingTheSameTextTwiceIsNewFeedbackEachTime) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    const AccountFeedbackSnapshot before = model.accountFeedbackSnapshot();
    model.presentAccountError(QStringLiteral("Try again."), AccountAlertScope::account);
    const AccountFeedbackSnapshot first = model.accountFeedbackSnapshot();
    const QUuid firstAlert = model.accountErrorAlert()->id;
    model.presentAccountError(QStringLiteral("Try again."), AccountAlertScope::account);
    EXPECT_NE(first, before);
    EXPECT_NE(model.accountFeedbackSnapshot(), first);
    EXPECT_NE(model.accountErrorAlert()->id, firstAlert);
    EXPECT_EQ(model.error(), QStringLiteral("Try again."));
}

TEST(CommerceModelTest, ClearingFeedbackLeavesTheAlertOfAnotherScope) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    model.presentAccountError(QStringLiteral("account"), AccountAlertScope::account);
    model.clearCaptchaFeedback();
    ASSERT_TRUE(model.accountErrorAlert());
    EXPECT_EQ(model.accountErrorAlert()->scope, AccountAlertScope::account);
    EXPECT_FALSE(model.error());
    model.presentAccountError(QStringLiteral("sheet"), AccountAlertScope::verification);
    model.clearAccountFormFeedback();
    ASSERT_TRUE(model.accountErrorAlert());
    EXPECT_EQ(model.accountErrorAlert()->scope, AccountAlertScope::verification);
    model.dismissAccountError(AccountAlertScope::changePassword);
    EXPECT_TRUE(model.accountErrorAlert());
    model.dismissAccountError(AccountAlertScope::verification);
    EXPECT_FALSE(model.accountErrorAlert());
}

TEST(CommerceModelTest, ShutdownDuringADownloadCancelsAndAwaitsItThenReleasesTheRuntime) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    h.installer->holdNext();
    model.prepareModels();
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    EXPECT_TRUE(model.downloading());
    h.shutDown();
    EXPECT_EQ(h.installer->calls, (QStringList{QStringLiteral("prepare"), QStringLiteral("cleanupRuntime")}));
    EXPECT_FALSE(model.modelsReady());
    EXPECT_FALSE(QFile::exists(model.failureReportPath()));
}

TEST(CommerceModelTest, CatalogueRefreshesInARowAreAllAwaitedAtShutdownAndTheTableApplied) {
    CommerceModelHarness h;
    h.server.setErrorCatalogue("en-US", {{{"msgId", 4001}, {"msgContent", "From the service."}}});
    CommerceModel& model = h.make();
    h.server.hold(catalogueFetch, 1);
    model.refreshErrorCatalogue();
    model.refreshErrorCatalogue();
    ASSERT_TRUE(spinUntil([&] { return h.server.held(catalogueFetch) == 1; }));
    h.server.release(catalogueFetch);
    const QString cache = h.data.path() + QStringLiteral("/models/error-codes/en-US.json");
    ASSERT_TRUE(spinUntil([&] { return PrivateCommerceFiles::read(cache, 1 << 20).contains("From the service."); }));
    h.shutDown();
    EXPECT_EQ(h.server.calls(catalogueFetch), 2);  // the construction's and the joined pair's
    const auto text = finish(model.service()->errorMessages().text(
        std::make_exception_ptr(CommerceError::service(4001, QStringLiteral("x")))));
    EXPECT_EQ(text, QStringLiteral("From the service."));
}

TEST(CommerceModelTest, ShutdownCancelsAHeldCatalogueRefreshAndReturns) {
    CommerceModelHarness h;
    CommerceModel& model = h.make();
    h.server.hold(catalogueFetch, 1);
    model.refreshErrorCatalogue();
    model.refreshErrorCatalogue();
    ASSERT_TRUE(spinUntil([&] { return h.server.held(catalogueFetch) == 1; }));
    h.shutDown();
    h.server.release(catalogueFetch);
}

}  // namespace
