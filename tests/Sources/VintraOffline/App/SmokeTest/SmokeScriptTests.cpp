// The whole script on the real model with faked engines and the real service model in its preview
// setting, with waits that return at once and no windows to photograph: what it leaves in the models,
// the waits it asks for, and the language snapshots it names.
#include "App/SmokeTest/SmokeLocaleNames.h"
#include "App/SmokeTest/SmokePlaybackPreview.h"
#include "App/SmokeTest/SmokeScript.h"
#include "Model/CommerceModel.h"
#include "ZuvuruvUdar/L10n.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

QCoro::Task<bool> noteWait(std::vector<double>* waits, double seconds) {
    waits->push_back(seconds);
    co_return true;
}

QCoro::Task<bool> endAtWait(std::vector<double>* waits, size_t last, double seconds) {
    waits->push_back(seconds);
    co_return waits->size() < last;
}

struct ScriptRun {
    ModelHarness harness;
    QTemporaryDir snapshots;
    SmokeWalkContext context;
    std::vector<double> waits;
    QString console;
    QTextStream consoleStream{&console};

    ScriptRun() {
        ensureApplication();
        harness.disabledServiceModel = true;
        Library library;
        Lecture lecture = lectureNamed(QStringLiteral("ECON 101"));
        lecture.records = {recordWith(QStringLiteral("The law of demand.")), recordWith(QStringLiteral("Supply."))};
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(harness, library);
        context.model = &harness.start({QStringLiteral("VintraOffline"), QStringLiteral("--ui-smoke-test")});
        context.directory = snapshots.path();
    }
    SmokeScript::Host host(std::function<QCoro::Task<bool>(double)> wait) {
        SmokeScript::Host made;
        made.wait = std::move(wait);
        made.console = &consoleStream;
        return made;
    }
};

TEST(SmokeScript, WalksEveryStepAndEndsWithTheModelShutDown) {
    ScriptRun run;
    AppModel& model = *run.context.model;
    std::vector<double>* waits = &run.waits;
    const bool finished = await(run.harness, SmokeScript::run(run.context, run.host([waits](double seconds) {
        return noteWait(waits, seconds);
    })));
    EXPECT_TRUE(finished);

    // Every step's pause, in seconds: the walk spends 39.1 s waiting besides its first 2.
    EXPECT_EQ(run.waits.size(), 56u);
    EXPECT_NEAR(std::accumulate(run.waits.begin(), run.waits.end(), 0.0), 39.1, 1e-9);
    EXPECT_EQ(run.context.localeSnapshots, SmokeLocaleNames::all());
    EXPECT_TRUE(model.shuttingDown());

    // What it leaves: simplified Chinese, the new lecture a thousand records long selected before the
    // preview run's demo lecture and the library's own, no preview recording, the sample account, no
    // summary notice waiting.
    EXPECT_EQ(model.preferences().interfaceLanguage, InterfaceLanguage::simplifiedChinese);
    ASSERT_EQ(model.library().lectures.size(), 3);
    const std::optional<Lecture> selected = model.selected();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->title, L10n::t(QStringLiteral("ui.2befad610b8f9021")));
    EXPECT_EQ(selected->records.size(), 1000);
    EXPECT_EQ(model.library().lectures.front().id, selected->id);
    for (const Lecture& earlier : model.library().lectures.mid(1)) {
        EXPECT_TRUE(earlier.recordingFiles.isEmpty()) << "the playback preview's changes are undone";
        for (const Transcript& record : earlier.records) EXPECT_FALSE(record.recordingFile);
    }
    EXPECT_FALSE(QFileInfo::exists(SmokePlaybackPreview::path(model)));
    EXPECT_EQ(run.harness.players.made.size(), 1u) << "the preview recording was loaded once";
    EXPECT_TRUE(run.console.isEmpty());
    ASSERT_NE(run.harness.serviceModel, nullptr);
    EXPECT_TRUE(run.harness.serviceModel->account());
    EXPECT_FALSE(model.showSettings() || model.showAccount() || model.showNoteExport());
    EXPECT_TRUE(model.summaryCompletions().empty());
    // Without a main window no alert could be shown and dismissed, nor a slider released.
    EXPECT_FALSE(run.context.summaryAlerts);
    EXPECT_FALSE(run.context.captchaAutoSend);
}

TEST(SmokeScript, StopsAtTheWaitThatSaysTheModelIsGone) {
    ScriptRun run;
    std::vector<double>* waits = &run.waits;
    const bool finished = await(run.harness, SmokeScript::run(run.context, run.host([waits](double seconds) {
        return endAtWait(waits, 13, seconds);
    })));
    EXPECT_FALSE(finished);
    EXPECT_EQ(run.waits.size(), 13u) << "no step after the refused wait";
    EXPECT_EQ(run.context.localeSnapshots.size(), 12) << "the language sweep's last snapshot comes before its wait";
    EXPECT_FALSE(run.context.model->shuttingDown());
    EXPECT_FALSE(run.context.model->showSettings());
    EXPECT_EQ(run.context.model->preferences().interfaceLanguage, InterfaceLanguage::arabic);
}

}  // namespace
