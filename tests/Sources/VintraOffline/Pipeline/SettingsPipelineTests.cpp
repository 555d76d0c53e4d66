// ctest-label: pipeline
// The settings sheet's engine tab on the real guardian and the fake engines, driven only through its
// widgets, from preferences as a first start seeds them: the restored connection is shown, Stop ends it,
// a changed model path started reaches the engine and is saved, and below 16 GiB Start starts nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "App/RootView.h"
#include "App/Settings/EngineSettingsView.h"
#include "App/Settings/SettingsPathRow.h"
#include "App/Settings/SettingsView.h"
#include "App/Sheets/SheetPresenter.h"
#include "PipelineHarness.h"
#include "ViewKit/StatusPill.h"
#include "ZuvuruvUdar/L10n.h"

#include "../App/ShellTestSupport.h"
#include "../Model/FakePlatformServices.h"

namespace {

QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SettingsPipeline, TheEngineTabStopsChangesAndStartsTheEnginesFromHandSetPaths) {
    ensureApplication();
    PipelineHarness h;
    h.launchedLikeTheApplication = true;
    // As the first start seeds it: hand-set paths, started by the application at launch.
    h.editPreferences = [](nlohmann::json& json) {
        json["hasConnectedBefore"] = true;
        json["lastConnectionWasManaged"] = true;
    };
    AppModel& model = h.start();
    RootView view(&model, nullptr);
    view.resize(1300, 860);
    view.show();
    view.sheets()->setPlatformServices(std::make_shared<FakePlatformServices>());
    model.restoreConnectionIfNeeded();
    ASSERT_TRUE(runUntil([&] { return model.engineReady() && !model.connecting(); })) << model.engineStatus().toStdString();

    model.setSettingsTab(0);
    model.setShowSettings(true);
    SettingsView* sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = qobject_cast<SettingsView*>(view.sheets()->openSheet())) != nullptr; }));
    EngineSettingsView* engine = sheet->engineSettings();
    auto* pill = engine->findChild<StatusPill*>(QStringLiteral("engine.pill"));
    auto* stop = engine->findChild<QPushButton*>(QStringLiteral("engine.stop"));
    auto* start = engine->findChild<QPushButton*>(QStringLiteral("engine.start"));
    ASSERT_TRUE(pill && stop && start);
    EXPECT_EQ(engine->pathRow(QStringLiteral("modelPath"))->path(), h.directory + QStringLiteral("/primary.gguf"));
    EXPECT_TRUE(pill->active());
    EXPECT_EQ(stop->text(), L10n::t(QStringLiteral("ui.2369652f192ee442")));

    // Stop: not ready, nothing running.
    const std::optional<pid_t> first = h.enginePid(QStringLiteral("inference"));
    stop->click();
    ASSERT_TRUE(runUntil([&] { return !model.engineReady() && !model.ownsBackend() && !model.connecting(); }));
    ASSERT_TRUE(runUntil([&] { return !pill->active() && stop->isHidden(); }));
    if (first) EXPECT_TRUE(runUntil([&] { return !alive(*first); }));

    // A changed model path, started, reaches the engine and is kept.
    const QString changed = h.directory + QStringLiteral("/lecture-model-b");
    QLineEdit* field = engine->pathRow(QStringLiteral("modelPath"))->field();
    field->selectAll();
    QTest::keyClicks(field, changed);
    EXPECT_EQ(model.preferences().modelPath, changed);
    ASSERT_TRUE(start->isEnabled());
    start->click();
    EXPECT_TRUE(model.connecting());
    ASSERT_TRUE(runUntil([&] { return model.engineReady() && !model.connecting(); })) << model.engineStatus().toStdString();
    ASSERT_TRUE(runUntil([&] { return pill->active(); }));
    ASSERT_TRUE(runUntil([&] { return !model.realtimeAddress().isEmpty(); }, 20000)) << model.realtimeStatus().toStdString();
    EXPECT_FALSE(model.realtimeStatus().isEmpty());
    const QByteArray log = fileText(h.directory + QStringLiteral("/engine.log"));
    EXPECT_TRUE(log.contains("--model")) << log.toStdString();
    EXPECT_TRUE(log.contains("--model named lecture-model-b\n")) << log.toStdString();
    EXPECT_TRUE(fileText(h.directory + QStringLiteral("/preferences.json")).contains("lecture-model-b"));

    // One byte short of 16 GiB: the hardware text is the alert and nothing starts.
    stop->click();
    ASSERT_TRUE(runUntil([&] { return !model.engineReady() && !model.ownsBackend() && !model.connecting(); }));
    h.commerce->memory = (quint64(1) << 34) - 1;
    const qsizetype starts = fileText(h.directory + QStringLiteral("/engine.log")).count("fake mode");
    ASSERT_TRUE(runUntil([&] { return start->isEnabled(); }));
    start->click();
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(model.errorMessage(), h.commerce->hardwareRequirementsMessage());
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.ownsBackend());
    EXPECT_EQ(fileText(h.directory + QStringLiteral("/engine.log")).count("fake mode"), starts);
}

}  // namespace
