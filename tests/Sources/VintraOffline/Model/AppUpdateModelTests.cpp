// ctest-label: update
// The update model against the TLS stand-in web service on a hand-driven clock: when the automatic check
// is due, one task at a time, what a failure keeps and says, the download's opening, the disabled model,
// quitting mid-request and the walk-through preview.
#include <gtest/gtest.h>

#include "Model/AppUpdateModel.h"
#include "../../ZuvuruvUdar/FakeModelClock.h"
#include "FakePlatformServices.h"
#include "commerce/CommerceTestSupport.h"
#include "commerce/FakeCommerceServer.h"
#include "commerce/FakeServiceClock.h"
#include "commerce/TestServiceConfiguration.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

const std::string path = AppUpdateService::latestVersionPath;

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

struct ModelOptions {
    bool enabled = true;
    bool configured = true;
    QString origin;  // default: the stand-in's
    QStringList arguments{QStringLiteral("VintraOffline")};
};

struct UpdateModelHarness {
    QCoreApplication& application = commerceTestApplication();
    FakeCommerceServer server;
    std::shared_ptr<FakeModelClock> clock = std::make_shared<FakeModelClock>();
    std::shared_ptr<FakeServiceClock> serviceClock = std::make_shared<FakeServiceClock>();
    std::shared_ptr<FakePlatformServices> platform = std::make_shared<FakePlatformServices>();
    std::vector<Instant> attempts;
    std::unique_ptr<AppUpdateModel> model;

    AppUpdateModel& make(ModelOptions options = {}) {
        AppUpdateModelSeams seams;
        const QString origin = options.origin.isEmpty() ? server.origin() : options.origin;
        const QString downloads = server.origin();
        seams.serviceConfiguration = [origin] { return testServiceConfiguration(origin); };
        if (options.configured) {
            seams.updateConfiguration = [downloads] {
                UpdateConfiguration configuration;
                configuration.productType = QStringLiteral("vintra_offline_linux");
                configuration.bundleIdentifier = QStringLiteral("com.vintra.offline.desktop");
                configuration.downloadOrigins = {downloads};
                return configuration;
            };
        } else {
            seams.updateConfiguration = []() -> UpdateConfiguration { throw CommerceError::invalidConfiguration(); };
        }
        seams.transport = testTransport();
        seams.clock = clock;
        seams.serviceClock = serviceClock;
        seams.platform = platform;
        seams.arguments = options.arguments;
        model = std::make_unique<AppUpdateModel>(options.enabled, seams);
        model->setOnAttempted([this](Instant when) { attempts.push_back(when); });
        return *model;
    }
    bool settled() { return spinUntil([this] { return !model->busy(); }); }
    std::string download(const char* name = "VintraOffline-0.7.0.zip") const {
        return server.origin().toStdString() + "/downloads/" + name;
    }
    void scriptRelease(const char* version, bool withDownload = true) {
        nlohmann::json record = {{"type", "vintra_offline_linux"}, {"versionNo", version}};
        if (withDownload) record["fileName"] = download();
        server.script(path, ScriptedReply::envelope(0, record));
    }
};

TEST(AppUpdateModel, TheAutomaticCheckRunsADayAfterTheLastAttemptOrWhenTheClockWentBack) {
    struct Case {
        std::optional<double> lastAttemptAgo;  // seconds before now; none: never
        bool automatic;
        bool checks;
    };
    const Case cases[] = {
        {std::nullopt, true, true}, {86399, true, false}, {86400, true, true}, {-3599, true, false},
        {-3601, true, true},        {std::nullopt, false, false}, {90000, false, false},
    };
    for (const Case& c : cases) {
        UpdateModelHarness h;
        AppUpdateModel& model = h.make();
        h.scriptRelease("0.6.3");
        std::optional<Instant> last;
        if (c.lastAttemptAgo) last = h.clock->now().addingSeconds(-*c.lastAttemptAgo);
        model.checkIfDue(c.automatic, last);
        ASSERT_TRUE(h.settled());
        const std::string label = c.lastAttemptAgo ? std::to_string(*c.lastAttemptAgo) : std::string("never");
        EXPECT_EQ(h.attempts.size(), c.checks ? 1u : 0u) << label << " automatic=" << c.automatic;
        EXPECT_EQ(h.server.calls(path), c.checks ? 1 : 0) << label;
        if (c.checks) {
            EXPECT_EQ(h.attempts.front(), h.clock->now());
            EXPECT_EQ(model.display().state, UpdateDisplay::State::upToDate);
        }
    }
}

TEST(AppUpdateModel, OneCheckAtATimeAndAttemptsCountedWhenTheyStart) {
    UpdateModelHarness h;
    AppUpdateModel& model = h.make();
    int busyChanges = 0;
    QObject::connect(&model, &UpdatesPort::busyChanged, [&] { ++busyChanges; });
    h.server.hold(path, 1);
    h.scriptRelease("0.7.0");
    model.check(false);
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(spinUntil([&] { return h.server.held(path) == 1; }));
    model.check(false);
    model.check(true);
    model.openDownload();
    EXPECT_EQ(h.attempts.size(), 1u);
    h.server.release(path);
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(h.server.calls(path), 1);
    EXPECT_EQ(busyChanges, 2);
    const UpdateDisplay display = model.display();
    EXPECT_EQ(display.state, UpdateDisplay::State::available);
    EXPECT_EQ(display.latestVersion, QStringLiteral("0.7.0"));
    EXPECT_TRUE(display.canDownload);
    EXPECT_FALSE(model.error().has_value());
}

TEST(AppUpdateModel, AFailedCheckKeepsTheReleaseButWithdrawsItsDownloadAndSaysWhy) {
    UpdateModelHarness h;
    AppUpdateModel& model = h.make();
    h.scriptRelease("0.7.0");
    model.check(true);
    ASSERT_TRUE(h.settled());
    ASSERT_TRUE(model.display().canDownload);

    // A service error: its own text, for automatic and asked checks alike.
    const QString serviceText = text("ui.fcb511db37fbf39b");
    for (bool quiet : {true, false}) {
        h.server.script(path, ScriptedReply::json({{"code", 4105}, {"data", nullptr}}));
        testing::internal::CaptureStdout();
        model.check(quiet);
        ASSERT_TRUE(h.settled());
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(model.error().has_value());
        EXPECT_EQ(*model.error(), serviceText) << quiet;
        EXPECT_NE(console.find("[Update] check_failed message=" + serviceText.toStdString() + "\n"), std::string::npos)
            << console;
        const UpdateDisplay kept = model.display();
        EXPECT_EQ(kept.state, UpdateDisplay::State::available);
        EXPECT_EQ(kept.currentVersion, QStringLiteral("0.6.3"));
        EXPECT_EQ(kept.latestVersion, QStringLiteral("0.7.0"));
        EXPECT_FALSE(kept.canDownload);
    }
    // The next success replaces it all.
    h.scriptRelease("0.7.0");
    model.check(false);
    ASSERT_TRUE(h.settled());
    EXPECT_TRUE(model.display().canDownload);
    EXPECT_FALSE(model.error().has_value());
}

TEST(AppUpdateModel, ConnectionFailuresAndOtherErrorsSayOneTextWhenQuietAndAnotherWhenAsked) {
    // Nothing listens on the address: the service cannot be reached.
    UpdateModelHarness h;
    AppUpdateModel& model = h.make({.enabled = true, .configured = true, .origin = QStringLiteral("https://127.0.0.1:1")});
    model.check(true);
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(model.error(), text("ui.300dc89361b10fbc"));
    model.check(false);
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(model.error(), text("ui.12466ad737e16294"));
    EXPECT_EQ(h.attempts.size(), 2u);

    EXPECT_EQ(AppUpdateModel::checkFailureMessage(std::make_exception_ptr(std::runtime_error("x")), true),
              text("ui.300dc89361b10fbc"));
    EXPECT_EQ(AppUpdateModel::checkFailureMessage(std::make_exception_ptr(CommerceError::timedOut()), false),
              text("ui.12466ad737e16294"));
    EXPECT_EQ(AppUpdateModel::checkFailureMessage(std::make_exception_ptr(CommerceError::invalidResponse()), true),
              AppUpdateModel::checkFailureMessage(std::make_exception_ptr(CommerceError::invalidResponse()), false));
}

TEST(AppUpdateModel, TheDownloadOpensAnAllowedAddressOnceAndARefusalIsOneMessage) {
    UpdateModelHarness h;
    AppUpdateModel& model = h.make();
    // Nothing to download yet: nothing happens.
    model.openDownload();
    EXPECT_FALSE(model.busy());
    h.scriptRelease("0.7.0");
    model.check(false);
    ASSERT_TRUE(h.settled());
    model.openDownload();
    EXPECT_TRUE(model.busy());
    ASSERT_TRUE(h.settled());
    ASSERT_EQ(h.platform->opened.size(), 1u);
    EXPECT_EQ(h.platform->opened.front().toString().toStdString(), h.download());
    EXPECT_EQ(h.server.calls(path), 1) << "a recent release is reused";
    EXPECT_FALSE(model.error().has_value());

    h.platform->acceptsUrls = false;
    model.openDownload();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(model.error(), text("ui.dc9ab65d7f91dc1d"));

    // Past the reuse window the service asks again; a release that is no longer newer has no address.
    h.platform->acceptsUrls = true;
    h.serviceClock->advanceMs(901000);
    h.scriptRelease("0.6.3");
    model.openDownload();
    ASSERT_TRUE(h.settled());
    EXPECT_EQ(model.error(), text("ui.dc9ab65d7f91dc1d"));
    EXPECT_EQ(h.platform->opened.size(), 2u);
}

TEST(AppUpdateModel, ADisabledModelChecksNothingAndSaysSoWhenAsked) {
    UpdateModelHarness h;
    AppUpdateModel& model = h.make({.enabled = false, .configured = true, .origin = {}});
    ASSERT_NE(model.service(), nullptr);
    model.checkIfDue(true, std::nullopt);
    model.openDownload();
    EXPECT_FALSE(model.error().has_value());
    model.check(false);
    EXPECT_EQ(model.error(), text("ui.6b8d2c2992237d26"));
    EXPECT_FALSE(model.busy());
    EXPECT_TRUE(h.attempts.empty());
    EXPECT_EQ(h.server.calls(path), 0);

    // Without a usable configuration there is no service and only the start-up message.
    UpdateModelHarness broken;
    AppUpdateModel& unconfigured = broken.make({.enabled = true, .configured = false, .origin = {}});
    EXPECT_EQ(unconfigured.service(), nullptr);
    EXPECT_EQ(unconfigured.error(), text("ui.ba1a4a79d224dea2"));
    unconfigured.check(false);
    EXPECT_FALSE(unconfigured.busy());
    EXPECT_TRUE(broken.attempts.empty());
}

TEST(AppUpdateModel, QuittingMidRequestEndsTheCheckWithoutAMessage) {
    UpdateModelHarness h;
    AppUpdateModel& model = h.make();
    h.server.hold(path, 1);
    h.scriptRelease("0.7.0");
    model.check(false);
    ASSERT_TRUE(spinUntil([&] { return h.server.held(path) == 1; }));
    Running<void> quitting(model.shutdown());
    quitting.result();
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.error().has_value());
    EXPECT_EQ(model.display().state, UpdateDisplay::State::unchecked);
    h.server.release(path);
}

TEST(AppUpdateModel, ThePreviewActsOnlyWhenDisabledUnderTheSmokeTest) {
    const QStringList smoke{QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")};
    struct Case {
        bool enabled;
        QStringList arguments;
        UpdateDisplay::State state;
    };
    const Case cases[] = {
        {false, smoke, UpdateDisplay::State::notPublished},
        {true, smoke, UpdateDisplay::State::unchecked},
        {false, {QStringLiteral("VintraOffline")}, UpdateDisplay::State::unchecked},
    };
    for (const Case& c : cases) {
        UpdateModelHarness h;
        AppUpdateModel& model = h.make({.enabled = c.enabled, .configured = true, .origin = {}, .arguments = c.arguments});
        if (!c.enabled) model.check(false);  // leaves the disabled message, which the preview clears
        model.installUIPreview();
        EXPECT_EQ(model.display().state, c.state) << c.enabled << c.arguments.join(u' ').toStdString();
        if (c.state == UpdateDisplay::State::notPublished) {
            EXPECT_FALSE(model.error().has_value());
        }
    }
}

}  // namespace
