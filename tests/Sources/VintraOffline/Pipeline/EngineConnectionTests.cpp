// ctest-label: pipeline
// The engine connection against the fake engines through the real guardian: health polling bounds, an
// engine that ends at start, warm-up failure, disconnect while connecting, the speech engine's start and
// the health monitor.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpSocket>

#include "PipelineHarness.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

struct HealthCase {
    const char* name;
    int failHealth;
    bool connects;
};

class HealthBound : public ::testing::TestWithParam<HealthCase> {};

// Attached to a runtime that already listens, so every attempt reaches it.
TEST_P(HealthBound, SixtyAttemptsAreTheBound) {
    PipelineHarness h;
    h.timings.healthInterval = 0.01;
    AppModel& model = h.start();
    BackendLaunch launch;
    launch.modelPath = h.directory + QStringLiteral("/primary.gguf");
    launch.extraArguments = {QStringLiteral("--fake"), QStringLiteral("--fail-health"),
                             QString::number(GetParam().failHealth)};
    const QString address = h.backend->start(launch);
    const QUrl url(address);
    ASSERT_TRUE(runUntil([&] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(url.port()));
        return socket.waitForConnected(200);
    }));
    Preferences preferences = model.preferences();
    preferences.backendURL = address;
    model.setPreferences(preferences);
    model.connectEngines(false, false);
    ASSERT_TRUE(runUntil([&] { return !model.connecting(); }));
    EXPECT_EQ(model.engineReady(), GetParam().connects) << model.engineStatus().toStdString();
    EXPECT_FALSE(model.preferences().lastConnectionWasManaged && GetParam().connects);
    if (!GetParam().connects) {
        EXPECT_TRUE(model.engineStatus().startsWith(L10n::t(QStringLiteral("engine.failed"), QString())));
        EXPECT_TRUE(model.errorMessage().has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(Connection, HealthBound,
                         ::testing::Values(HealthCase{"fiftyNineFailures", 59, true},
                                           HealthCase{"sixtyFailures", 60, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineConnection, AnEngineEndingAtStartFailsPromptlyNamingItsExit) {
    PipelineHarness h;
    h.timings.healthInterval = 0.5;
    h.inferenceArguments << QStringLiteral("--detail");  // an option without its value: the engine exits
    AppModel& model = h.start();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(h.connect());
    EXPECT_LT(elapsed.elapsed(), 15000);
    EXPECT_TRUE(model.engineStatus().contains(L10n::t(QStringLiteral("engine.exitedEarly"))))
        << model.engineStatus().toStdString();
    EXPECT_FALSE(model.ownsBackend());
}

TEST(EngineConnection, AFailedWarmupStopsTheEngine) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--warmup-fail");
    AppModel& model = h.start();
    EXPECT_FALSE(h.connect());
    EXPECT_TRUE(runUntil([&] { return !model.ownsBackend(); }));
    EXPECT_FALSE(model.engineReady());
}

TEST(EngineConnection, DisconnectWhileConnectingLeavesNothingRunning) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--fail-health") << QStringLiteral("1000");
    AppModel& model = h.start();
    model.connectEngines(true, false);
    ASSERT_TRUE(runUntil([&] { return h.enginePid(QStringLiteral("inference")).has_value(); }));
    const pid_t engine = *h.enginePid(QStringLiteral("inference"));
    model.disconnectEngines();
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.engineStatus(), L10n::t(QStringLiteral("ui.93ae902da0d34f75")));
    EXPECT_TRUE(runUntil([&] { return !model.ownsBackend() && !alive(engine); }));
    EXPECT_FALSE(model.engineReady());
}

TEST(EngineConnection, GuardsRefuseWhileRecordsWaitAndRestoringRaisesNoAlert) {
    PipelineHarness h;
    h.inferenceArguments << QStringLiteral("--warmup-fail");
    AppModel& model = h.start();
    // A pending record locks both connect and disconnect.
    model.enqueue(QUuid::createUuid(), 0, 1, h.lecture().id, std::nullopt, 0);
    model.connectEngines(true, false);
    EXPECT_FALSE(model.connecting());
    model.cancelRecognition();
    // Below the memory floor only the hardware text appears.
    h.commerce->memory = (16ull << 30) - 1;
    model.connectEngines(true, false);
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.errorMessage(), h.commerce->hardwareRequirementsMessage());
    h.commerce->memory = 32ull << 30;
    model.setErrorMessage(std::nullopt);
    model.connectEngines(true, true);
    ASSERT_TRUE(runUntil([&] { return !model.connecting(); }));
    EXPECT_FALSE(model.engineReady());
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST(EngineConnection, AMissingHandSetSpeechExecutableGivesANoticeAndInferenceStays) {
    PipelineHarness h;
    AppModel& model = h.start();
    Preferences preferences = model.preferences();
    preferences.speechExecutable = h.directory + QStringLiteral("/no-such-engine");
    model.setPreferences(preferences);
    ASSERT_TRUE(h.connect());
    ASSERT_TRUE(runUntil([&] { return model.realtimeNotice().has_value(); }));
    EXPECT_EQ(model.realtimeStatus(), L10n::t(QStringLiteral("speech.unavailable")));
    EXPECT_TRUE(model.realtimeNotice()->startsWith(L10n::t(QStringLiteral("speech.failed"), QString())));
    EXPECT_TRUE(model.engineReady());
}

TEST(EngineMonitor, AKilledEngineIsLostAtOnceAndOwnsBackendTells) {
    PipelineHarness h;
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    QSignalSpy owns(&model, &AppModel::ownsBackendChanged);
    const pid_t guardian = *h.backend->process()->process();
    ::kill(guardian, SIGKILL);
    ASSERT_TRUE(runUntil([&] { return !model.engineReady(); }));
    EXPECT_EQ(model.engineStatus(), L10n::t(QStringLiteral("engine.lost")));
    EXPECT_FALSE(model.ownsBackend());
    EXPECT_GE(owns.count(), 1);
    // The guardian is gone; the engine it left behind ends with its group.
    if (auto engine = h.enginePid(QStringLiteral("inference"))) ::kill(*engine, SIGKILL);
}

TEST(EngineMonitor, AnEngineThatStopsAnsweringIsLostAfterTwoFailedChecks) {
    PipelineHarness h;
    h.monitoring = true;
    h.timings.monitorInterval = 0.2;
    h.timings.monitorTimeout = std::chrono::milliseconds(200);
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    const auto engine = h.enginePid(QStringLiteral("inference"));
    ASSERT_TRUE(engine.has_value());
    ::kill(*engine, SIGSTOP);
    const bool lost = runUntil([&] { return !model.engineReady(); });
    ::kill(*engine, SIGCONT);
    ASSERT_TRUE(lost);
    EXPECT_EQ(model.engineStatus(), L10n::t(QStringLiteral("engine.lost")));
    EXPECT_TRUE(model.ownsBackend());  // no automatic restart, and the process still runs
}

// The connection's own check is the first; the monitor's follow. One failed check is forgiven: the engine
// stays ready through the checks after it. Two in a row lose it.
TEST(EngineMonitor, OneFailedCheckIsForgivenTwoAreNot) {
    for (const int run : {1, 2}) {
        SCOPED_TRACE(run);
        PipelineHarness h;
        h.monitoring = true;
        h.timings.monitorInterval = 0.1;
        h.inferenceArguments << QStringLiteral("--fail-health-from") << QStringLiteral("3")
                             << QStringLiteral("--fail-health-run") << QString::number(run);
        AppModel& model = h.start();
        ASSERT_TRUE(h.connect());
        QFile log(h.directory + QStringLiteral("/engine.log"));
        auto logged = [&log](const char* line) {
            if (!log.isOpen() && !log.open(QIODevice::ReadOnly)) return false;
            log.seek(0);
            return log.readAll().contains(line);
        };
        bool everLost = false;
        QObject::connect(&model, &AppModel::engineReadyChanged, [&] { everLost |= !model.engineReady(); });
        if (run == 1) {
            // Three good checks after the failed one, and still ready all along.
            ASSERT_TRUE(runUntil([&] { return logged("health check 6\n"); }, 15000));
            EXPECT_TRUE(logged("health check 3 failed"));
            EXPECT_FALSE(everLost);
            EXPECT_TRUE(model.engineReady());
        } else {
            // The engine's log reaches its file through the guardian, a little after the replies.
            ASSERT_TRUE(runUntil([&] { return !model.engineReady() && logged("health check 4 failed"); }, 15000));
            EXPECT_EQ(model.engineStatus(), L10n::t(QStringLiteral("engine.lost")));
        }
    }
}

}  // namespace
