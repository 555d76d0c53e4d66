// ctest-label: app-model
#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QByteArray preferencesWith(const QString& backendURL) {
    nlohmann::json json = Preferences().toJson();
    json["backendURL"] = backendURL.toStdString();
    json["hasConnectedBefore"] = true;
    return QByteArray::fromStdString(json.dump());
}

TEST(AppModelStartup, EmptyDirectoryGetsAFirstLectureAndWritesNothingYet) {
    ModelHarness h;
    AppModel& model = h.start();
    ASSERT_EQ(model.library().lectures.size(), 1);
    EXPECT_EQ(model.library().selectedID, model.library().lectures.front().id);
    EXPECT_EQ(model.library().lectures.front().sourceLanguage, LectureLanguage::English);
    EXPECT_EQ(model.library().lectures.front().targetLanguage, LectureLanguage::Chinese);
    EXPECT_TRUE(model.loadedLibrary());
    EXPECT_TRUE(model.hasUnsavedChanges());
    EXPECT_FALSE(h.exists(QStringLiteral("library.json")));
    EXPECT_FALSE(model.canRestoreConnection());  // no preferences file
    EXPECT_FALSE(model.errorMessage().has_value());
    h.clock->advance(0.45);
    h.waitFor([&] { return !model.hasUnsavedChanges(); });
    EXPECT_EQ(h.stored(), model.library());
}

TEST(AppModelStartup, CorruptLibraryLocksStorageAndIsNeverWritten) {
    ModelHarness h;
    h.write(QStringLiteral("library.json"), "{ not json");
    AppModel& model = h.start();
    ASSERT_TRUE(model.storageError().has_value());
    EXPECT_TRUE(model.library().lectures.empty());
    EXPECT_FALSE(model.loadedLibrary());
    model.newLecture();
    model.save();
    EXPECT_TRUE(model.library().lectures.empty());
    EXPECT_EQ(model.saveRevision(), 0);
    await(h, model.flushPersistence());
    h.clock->advance(1);
    EXPECT_EQ(h.read(QStringLiteral("library.json")), QByteArray("{ not json"));

    // The retry stops at the read while the file stays unreadable.
    const QString before = *model.storageError();
    await(h, model.retryStorage());
    EXPECT_NE(*model.storageError(), before);
    EXPECT_EQ(h.read(QStringLiteral("library.json")), QByteArray("{ not json"));
}

TEST(AppModelStartup, PendingRecordsBecomeFailedInMemoryOnly) {
    ModelHarness h;
    Library library;
    Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
    lecture.records = {recordWith(QStringLiteral("a"), Transcript::State::pending),
                       recordWith(QStringLiteral("b"), Transcript::State::pending)};
    library.lectures = {lecture};
    library.selectedID = lecture.id;
    writeLibrary(h, library);
    const QByteArray before = h.read(QStringLiteral("library.json"));
    AppModel& model = h.start();
    for (const Transcript& record : model.library().lectures.front().records) {
        EXPECT_EQ(record.state, Transcript::State::failed);
        EXPECT_EQ(record.error, L10n::t(QStringLiteral("ui.5a3840e87096aa26")));
    }
    EXPECT_FALSE(model.hasUnsavedChanges());
    h.clock->advance(5);
    EXPECT_EQ(h.read(QStringLiteral("library.json")), before);
}

TEST(AppModelStartup, SelectionNamingNoLectureFallsBackToTheFirst) {
    ModelHarness h;
    Library library;
    library.lectures = {lectureNamed(QStringLiteral("A")), lectureNamed(QStringLiteral("B"))};
    library.selectedID = QUuid::createUuid();
    writeLibrary(h, library);
    AppModel& model = h.start();
    EXPECT_EQ(model.library().selectedID, library.lectures.front().id);
    EXPECT_EQ(model.library().lectures.size(), 2);
}

TEST(AppModelStartup, RefusedStoredEngineAddressIsResetAndNotWritten) {
    ModelHarness h;
    h.write(QStringLiteral("preferences.json"), preferencesWith(QStringLiteral("http://example.com:8000")));
    const QByteArray before = h.read(QStringLiteral("preferences.json"));
    AppModel& model = h.start();
    EXPECT_EQ(model.errorMessage(), L10n::t(QStringLiteral("ui.0b9e0a665db4d643")));
    EXPECT_EQ(model.preferences().backendURL, Preferences{}.backendURL);
    EXPECT_FALSE(model.preferences().hasConnectedBefore);
    EXPECT_FALSE(model.canRestoreConnection());
    EXPECT_EQ(h.read(QStringLiteral("preferences.json")), before);
}

TEST(AppModelStartup, SavePreferencesRefusesABadAddressAndWritesNothing) {
    ModelHarness h;
    AppModel& model = h.start();
    Preferences bad = model.preferences();
    bad.backendURL = QStringLiteral("http://10.0.0.1:1");
    model.setPreferences(bad);
    model.savePreferences();
    EXPECT_TRUE(model.errorMessage().has_value());
    EXPECT_FALSE(h.exists(QStringLiteral("preferences.json")));

    model.setErrorMessage(std::nullopt);
    Preferences good = model.preferences();
    good.backendURL = QStringLiteral("http://127.0.0.1:8765");
    model.setPreferences(good);
    model.savePreferences();
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_EQ(modeOf(h.file(QStringLiteral("preferences.json"))), 0600u);
    EXPECT_EQ(modeOf(h.directory), 0700u);
}

TEST(AppModelStartup, AcceptedAddressAllowsRestoringOnlyWithServices) {
    ModelHarness h;
    h.write(QStringLiteral("preferences.json"), preferencesWith(QStringLiteral("http://[::1]:9000/")));
    {
        AppModel& model = h.start();
        EXPECT_FALSE(model.canRestoreConnection());  // a programmatic directory disables services
        EXPECT_EQ(model.preferences().backendURL, QStringLiteral("http://[::1]:9000/"));
    }
    h.model.reset();
    AppModelEnvironment env =
        h.environment({QStringLiteral("VintraOffline"), QStringLiteral("--data-directory"), h.directory});
    env.directoryOverride.reset();
    AppModel model(std::move(env));
    EXPECT_EQ(model.dataDirectory(), h.directory);
    EXPECT_TRUE(model.canRestoreConnection());
}

TEST(AppModelStartup, RestoreRunsOnceAndReconnectsOnlyHandSetEnginesThatMayResume) {
    ModelHarness h;
    nlohmann::json json = Preferences().toJson();
    json["hasConnectedBefore"] = true;
    json["useLicensedModels"] = false;
    json["lastConnectionWasManaged"] = true;
    json["modelPath"] = "/models/hand-set.gguf";
    h.write(QStringLiteral("preferences.json"), QByteArray::fromStdString(json.dump()));
    AppModelEnvironment env =
        h.environment({QStringLiteral("VintraOffline"), QStringLiteral("--data-directory"), h.directory});
    env.directoryOverride.reset();
    AppModel model(std::move(env));
    // The start fails at once, so each attempt ends before the next call.
    h.backend->startError = QStringLiteral("engine.spawnFailed");
    model.restoreConnectionIfNeeded();
    model.restoreConnectionIfNeeded();
    EXPECT_TRUE(model.connectionRestored());
    ASSERT_EQ(h.backend->launches.size(), 1u);  // managed: the process is started
    EXPECT_EQ(h.backend->launches.front().modelPath, QStringLiteral("/models/hand-set.gguf"));
    EXPECT_FALSE(model.errorMessage().has_value());  // a restore tells only through the status
    EXPECT_FALSE(model.connecting());
    EXPECT_EQ(h.commerce->restored, std::vector<bool>{false});  // hand-set models: nothing to prepare
    EXPECT_EQ(h.updates->checks, 1);

    // Installed models arriving later connect with a fresh process.
    h.commerce->onModelsReady(
        RuntimeModels{{{QStringLiteral("primary"), QStringLiteral("/m")}}, QStringLiteral("/r")});
    EXPECT_TRUE(model.runtimeModels().has_value());
    EXPECT_TRUE(model.preferences().useLicensedModels);
    ASSERT_EQ(h.backend->launches.size(), 2u);
    EXPECT_EQ(h.backend->launches.back().modelPath, QStringLiteral("/m"));
    EXPECT_TRUE(model.errorMessage().has_value());  // not a restore: the failure is told
}

TEST(AppModelStartup, ObserversFollowTheLocaleAndStopCaptureBeforeSleep) {
    ModelHarness h;
    AppModelEnvironment env = h.environment();
    std::function<void()> localeChanged, willSleep;
    env.observeLocaleChange = [&](std::function<void()> notify) -> ObserverToken {
        localeChanged = std::move(notify);
        return std::make_shared<int>(0);
    };
    env.observeSleep = [&](std::function<void()> notify) -> ObserverToken {
        willSleep = std::move(notify);
        return std::make_shared<int>(0);
    };
    env.monitoringEnabled = true;
    AppModel model(std::move(env));
    ASSERT_TRUE(localeChanged && willSleep);
    localeChanged();
    EXPECT_EQ(h.commerce->catalogueRefreshes, 1);
    willSleep();
    EXPECT_FALSE(h.log->contains(QStringLiteral("capture.stop")));
    model.setListening(true);
    willSleep();
    h.waitFor([&] { return !model.listening(); });
    EXPECT_EQ(h.log->count(QStringLiteral("capture.stop")), 1);
}

TEST(AppModelStartup, PreviewModeAddsTheDemoLectureOnce) {
    ModelHarness h;
    AppModel& model = h.start({QStringLiteral("VintraOffline"), QStringLiteral("--demo")});
    ASSERT_EQ(model.library().lectures.size(), 1);
    const Lecture demo = model.library().lectures.front();
    EXPECT_TRUE(demo.isDemo);
    EXPECT_EQ(demo.records.size(), 5);
    ASSERT_TRUE(demo.summary.has_value());
    EXPECT_FALSE(demo.summaryIsStale());
    model.newLecture();
    model.addDemo();
    EXPECT_EQ(model.library().lectures.size(), 2);
    EXPECT_EQ(model.library().selectedID, demo.id);
}

TEST(AppModelStartup, AppPageRawValuesAreTheOnlyNames) {
    EXPECT_EQ(appPageFromRawValue(QStringLiteral("我的课堂")), AppPage::library);
    EXPECT_FALSE(appPageFromRawValue(QStringLiteral("live")).has_value());
}

}  // namespace
