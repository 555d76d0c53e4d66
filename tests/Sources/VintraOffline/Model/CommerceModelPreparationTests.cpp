// ctest-label: account
// The service model's start-up restore and model preparation with a recording installer, the
// diagnostics events and upload, and cancellation.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CommerceModelHarness.h"

namespace {

class CommercePreparationTest : public testing::Test {
  protected:
    CommerceModel& model() { return *h.model; }
    CommerceModelHarness h;
};

TEST_F(CommercePreparationTest, WithoutAStoredSessionTheRestorePreparesNothing) {
    h.make();
    model().restore(true);
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_EQ(h.installer->calls, QStringList{QStringLiteral("cleanAbandonedRuntime")});
    EXPECT_FALSE(model().error());
}

TEST_F(CommercePreparationTest, ARestoredSessionPreparesTheModelsAndHandsThemOn) {
    h.storeSession();
    h.make();
    std::vector<RuntimeModels> handed;
    model().setOnModelsReady([&](RuntimeModels models) { handed.push_back(std::move(models)); });
    h.installer->progressValues = {{QStringLiteral("Downloading"), 10, 100, 5.0}};
    h.installer->holdNext();
    model().restore(true);
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    EXPECT_EQ(model().operation(), keyText("ui.e2d5711348611e38"));
    EXPECT_TRUE(model().downloading());
    ASSERT_TRUE(spinUntil([&] { return model().progress().received == 10; }));
    EXPECT_EQ(model().progress().stage, QStringLiteral("Downloading"));
    h.installer->release();
    h.settled();
    EXPECT_TRUE(model().modelsReady());
    EXPECT_FALSE(model().downloading());
    EXPECT_EQ(model().message(), keyText("ui.66b9afcd9b6f4e6a"));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], h.installer->models);
}

TEST_F(CommercePreparationTest, TooLittleMemoryFailsTheAutomaticPreparationBeforeTheInstaller) {
    h.memory = (1ULL << 34) - 1;
    h.storeSession();
    h.make();
    model().restore(true);
    h.settled();
    EXPECT_TRUE(model().account());
    EXPECT_EQ(h.installer->calls, QStringList{QStringLiteral("cleanAbandonedRuntime")});
    EXPECT_EQ(model().error(), CommerceError::insufficientPhysicalMemory().errorDescription());
    EXPECT_FALSE(model().accountErrorAlert());  // the restore has no alert scope
}

TEST_F(CommercePreparationTest, ACancelledDownloadIsNotReadyShowsTheStoppedTextAndWritesNoReport) {
    h.make();
    bool handed = false;
    model().setOnModelsReady([&](RuntimeModels) { handed = true; });
    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    model().cancel();
    h.settled();
    EXPECT_FALSE(model().modelsReady());
    EXPECT_FALSE(handed);
    EXPECT_EQ(model().message(), keyText("ui.067361a055fb1792"));
    EXPECT_FALSE(model().error());
    EXPECT_FALSE(model().accountErrorAlert());
    EXPECT_FALSE(QFile::exists(model().failureReportPath()));
}

TEST_F(CommercePreparationTest, ProgressAfterTheOperationEndedIsDropped) {
    h.make();
    h.installer->progressValues = {{QStringLiteral("During"), 1, 2, 0}};
    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(spinUntil([&] { return model().progress().stage == QStringLiteral("During"); }));
    h.installer->release();
    h.settled();
    ASSERT_EQ(model().progress().stage, QStringLiteral("During"));
    QSignalSpy changes(&model(), &CommerceModel::progressChanged);
    std::thread late([progress = h.installer->lastProgress] { progress({QStringLiteral("Late"), 2, 2, 0}); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(model().progress().stage, QStringLiteral("During"));
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(CommercePreparationTest, ASecondPreparationIsNotReadyUntilItSucceeds) {
    h.make();
    model().prepareModels();
    h.settled();
    ASSERT_TRUE(model().modelsReady());
    h.installer->holdNext();
    model().prepareModels();
    ASSERT_TRUE(spinUntil([&] { return h.installer->holding(); }));
    EXPECT_FALSE(model().modelsReady());
    model().clearCache();  // busy: cannot start
    h.installer->release();
    h.settled();
    EXPECT_TRUE(model().modelsReady());
    EXPECT_FALSE(h.installer->calls.contains(QStringLiteral("clearCache")));
}

TEST_F(CommercePreparationTest, ClearingTheCacheReportsTheInstallersRefusal) {
    h.make();
    model().clearCache();
    h.settled();
    EXPECT_EQ(model().message(), keyText("ui.15df8ae62431142d"));
    h.installer->clearFailure = std::make_exception_ptr(CommerceError::message(QStringLiteral("A preparation runs.")));
    model().clearCache();
    h.settled();
    EXPECT_EQ(model().error(), QStringLiteral("A preparation runs."));
    EXPECT_FALSE(model().modelsReady());

    CommerceModelHarness bare;
    bare.make({.installer = false});
    bare.model->clearCache();
    bare.settled();
    EXPECT_EQ(bare.model->message(), keyText("ui.15df8ae62431142d"));
}

TEST_F(CommercePreparationTest, EventsAreRecordedOnlyWithALog) {
    h.make();
    model().recordEvent(QStringLiteral("capture_started"));
    ASSERT_TRUE(spinUntil([&] { return h.diagnostics->events().contains(QStringLiteral("capture_started")); }));
    // The service requests record their own events beside these.
    EXPECT_EQ(h.diagnostics->events().first(), QStringLiteral("app_start"));

    CommerceModelHarness off;
    off.make({.enabled = false});
    off.model->recordEvent(QStringLiteral("capture_started"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(off.diagnostics->events().isEmpty());
}

TEST_F(CommercePreparationTest, AnUploadWithoutALogFailsWithItsTextAndLeavesNoReceipt) {
    h.make();
    h.signIn();
    model().uploadDiagnostics();
    h.settled();
    EXPECT_EQ(model().error(), CommerceError::message(keyText("ui.5c327903ce918985")).errorDescription());
    EXPECT_EQ(model().uploadCompleted(), 0);
    EXPECT_EQ(model().uploadTotal(), 0);
    EXPECT_FALSE(model().diagnosticReceipt());

    h.installer->holdNext();
    model().prepareModels();
    model().uploadDiagnostics();  // another operation runs: only the counters and receipt are cleared
    EXPECT_EQ(model().operation(), keyText("ui.e2d5711348611e38"));
    h.installer->release();
    h.settled();
}

TEST_F(CommercePreparationTest, CancelWithNothingRunningOnlyAbandonsAPendingSignIn) {
    h.make();
    h.server.hold("/VuriroDove/login", 1);
    model().login(h.input(), QString::fromLatin1(h.password));
    ASSERT_TRUE(spinUntil([&] { return h.server.held("/VuriroDove/login") == 1; }));
    model().cancel();
    h.server.release("/VuriroDove/login");
    h.settled();
    EXPECT_FALSE(model().account());
    EXPECT_EQ(model().message(), keyText("ui.83f4727f2b4672a6"));
    EXPECT_FALSE(h.vault->item(QStringLiteral("account")));
    model().cancel();
    EXPECT_FALSE(model().busy());
}

}  // namespace
