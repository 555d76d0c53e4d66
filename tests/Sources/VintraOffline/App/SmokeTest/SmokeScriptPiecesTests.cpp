// The pieces the interface walk is made of, each on the real model with faked neighbours or on small
// windows: the language snapshot names, the caption look put back, the long lecture, the playback preview
// and the smallest main window; and the two model assignments the walk relies on.
#include "App/SmokeTest/SmokeCaptionLook.h"
#include "App/SmokeTest/SmokeCompactWindow.h"
#include "App/SmokeTest/SmokeLocaleNames.h"
#include "App/SmokeTest/SmokeLongLecture.h"
#include "App/SmokeTest/SmokePlaybackPreview.h"
#include "App/SmokeTest/SmokeSummaryAlerts.h"
#include "ZuvuruvUdar/L10n.h"

#include <QFileInfo>
#include <QMainWindow>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"

namespace {

// The window tests need a QApplication, which has to exist before the model harness would make a plain
// core application.
class WidgetApplication final : public ::testing::Environment {
  public:
    void SetUp() override { ensureApplication(); }
};
[[maybe_unused]] ::testing::Environment* const widgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

TEST(SmokeLocaleNames, AreTheTwelveSettingsSheetsThenTheFourScreensAfterTheSweep) {
    const QStringList expected{
        "locale-settings-zh-Hans", "locale-settings-en", "locale-settings-zh-Hant", "locale-settings-ja",
        "locale-settings-ko",      "locale-settings-fr", "locale-settings-de",      "locale-settings-es",
        "locale-settings-it",      "locale-settings-pt", "locale-settings-ru",      "locale-settings-ar",
        "locale-arabic-live",      "locale-arabic-login", "locale-arabic-captcha",  "locale-english-live"};
    EXPECT_EQ(SmokeLocaleNames::all(), expected);
}

struct CaptionLookCase {
    const char* name;
    std::optional<CaptionTextColor> color;
    std::optional<double> opacity;
};

TEST(SmokeCaptionLook, RestoresTheLookBeforeTheChangesUnsetFieldsIncluded) {
    const std::vector<CaptionLookCase> cases{
        {"never set", std::nullopt, std::nullopt},
        {"both set", CaptionTextColor{0.1, 0.2, 0.3}, 0.5},
        {"colour only", CaptionTextColor{1, 1, 1}, std::nullopt},
    };
    for (const CaptionLookCase& look : cases) {
        SCOPED_TRACE(look.name);
        ModelHarness h;
        AppModel& model = h.start();
        Preferences before = model.preferences();
        before.captionFontSize = 22;
        before.captionTextColor = look.color;
        before.captionBackgroundOpacity = look.opacity;
        model.setPreferences(before);

        const SmokeCaptionLook remembered = SmokeCaptionLook::of(model.preferences());
        model.setCaptionTextColor(1.0, 0.85, 0.25);
        model.setCaptionBackgroundOpacity(0.2);
        model.setCaptionFontSize(48);
        remembered.restore(model);

        EXPECT_EQ(model.preferences().captionFontSize, 22);
        EXPECT_EQ(model.preferences().captionTextColor, look.color);
        EXPECT_EQ(model.preferences().captionBackgroundOpacity, look.opacity);
    }
}

TEST(SmokeLongLecture, HoldsAThousandRecordsEightSecondsApartEveryFiftiethImportant) {
    const QList<Transcript> records = SmokeLongLecture::records();
    ASSERT_EQ(records.size(), 1000);
    EXPECT_EQ(records.front().source, "Lecture record 1: supply and demand determine the market equilibrium.");
    EXPECT_EQ(records.front().translation, QStringLiteral("第 1 条课堂记录：供给与需求共同决定市场均衡。"));
    EXPECT_EQ(records.back().source, "Lecture record 1000: supply and demand determine the market equilibrium.");
    EXPECT_EQ(records.back().offset, 7992);
    QSet<QUuid> ids;
    QList<int> important;
    for (int k = 0; k < records.size(); ++k) {
        const Transcript& record = records.at(k);
        EXPECT_EQ(record.offset, 8.0 * k) << k;
        EXPECT_EQ(record.duration, 8.0) << k;
        EXPECT_EQ(record.state, Transcript::State::complete) << k;
        EXPECT_FALSE(record.audioFile || record.recordingFile || record.recordingOffset || record.error) << k;
        if (record.important) important << k;
        ids.insert(record.id);
    }
    EXPECT_EQ(important.size(), 20);
    EXPECT_EQ(important.front(), 0);
    EXPECT_EQ(important.back(), 950);
    EXPECT_EQ(important.at(1), 50);
    EXPECT_EQ(ids.size(), 1000) << "every record has its own id";
}

TEST(SmokeLongLecture, FillsTheSelectedLectureInPlaceAndSavesIt) {
    ModelHarness h;
    AppModel& model = h.start();
    model.newLecture();
    const Lecture before = *model.selected();
    model.updateSelected(&SmokeLongLecture::fill);
    const Lecture after = *model.selected();
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.createdAt, before.createdAt);
    EXPECT_EQ(after.title, L10n::t(QStringLiteral("ui.2befad610b8f9021")));
    EXPECT_TRUE(after.isDemo);
    EXPECT_EQ(after.records.size(), 1000);
    h.clock->advance(1.0);
    h.waitFor([&] { return !model.hasUnsavedChanges(); });
    EXPECT_EQ(h.stored().lectures.front().records.size(), 1000);
}

// A library of one lecture with two records, as library.json holds it before the model starts.
Lecture lectureWithRecords() {
    Lecture lecture = lectureNamed(QStringLiteral("Markets"), 5);
    lecture.records = {recordWith(QStringLiteral("law of demand")), recordWith(QStringLiteral("supply"))};
    lecture.records[0].offset = 4;
    lecture.records[1].offset = 30;
    return lecture;
}

TEST(SmokePlaybackPreview, WithoutASelectionWritesNoFileAndOnlyShowsTheSearch) {
    ModelHarness h;
    Library library;
    library.lectures = {lectureWithRecords()};
    writeLibrary(h, library);
    AppModel& model = h.start();
    model.setPage(AppPage::library);
    Library unselected = model.library();
    unselected.selectedID.reset();
    model.setLibrary(unselected);
    ASSERT_FALSE(model.library().selectedID);
    const Library saved = model.library();

    QString printed;
    QTextStream console(&printed);
    EXPECT_FALSE(SmokePlaybackPreview::install(model, console));
    SmokePlaybackPreview::showSearch(model, saved);

    EXPECT_FALSE(QFileInfo::exists(SmokePlaybackPreview::path(model)));
    EXPECT_TRUE(printed.isEmpty());
    EXPECT_TRUE(h.players.made.empty());
    EXPECT_EQ(model.search(), "law of demand");
    EXPECT_EQ(model.library().lectures, saved.lectures);
    EXPECT_EQ(model.library().selectedID, saved.lectures.front().id) << "the selection follows the search";
}

TEST(SmokePlaybackPreview, LoadsTwoMinutesOfSilenceAsTheLecturesRecordingAndUndoesIt) {
    ModelHarness h;
    Library library;
    library.lectures = {lectureWithRecords()};
    library.selectedID = library.lectures.front().id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    model.setPage(AppPage::library);
    const Library saved = model.library();

    QString printed;
    QTextStream console(&printed);
    ASSERT_TRUE(SmokePlaybackPreview::install(model, console));
    const QFileInfo file(SmokePlaybackPreview::path(model));
    EXPECT_EQ(file.size(), 3'840'044);
    const Lecture changed = *model.selected();
    EXPECT_EQ(changed.recordingFiles, QStringList{"ui-playback-preview.wav"});
    for (const Transcript& record : changed.records) {
        EXPECT_EQ(record.recordingFile, "ui-playback-preview.wav");
        EXPECT_EQ(record.recordingOffset, record.offset);
        EXPECT_EQ(record.duration, 10.0);
    }
    ASSERT_EQ(h.players.made.size(), 1u);
    EXPECT_EQ(h.players.last()->currentTime, 13.0);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(printed.isEmpty());

    SmokePlaybackPreview::undo(model, saved);
    EXPECT_FALSE(QFileInfo::exists(file.filePath()));
    EXPECT_FALSE(model.playbackLoaded());
    EXPECT_EQ(model.library().lectures, saved.lectures);
    EXPECT_EQ(model.search(), "law of demand");
}

TEST(SmokePlaybackPreview, AFolderThatCannotBeMadeIsReportedAndChangesNothing) {
    ModelHarness h;
    Library library;
    library.lectures = {lectureWithRecords()};
    library.selectedID = library.lectures.front().id;
    writeLibrary(h, library);
    AppModel& model = h.start();
    h.write(QStringLiteral("Recordings"), "a file where the folder goes");
    const Library before = model.library();

    QString printed;
    QTextStream console(&printed);
    EXPECT_FALSE(SmokePlaybackPreview::install(model, console));
    EXPECT_EQ(printed, "UI_PLAYBACK_PREVIEW_FAILED\n");
    EXPECT_EQ(model.library(), before);
    EXPECT_TRUE(h.players.made.empty());
}

TEST(SmokeModelAssignments, AnAssignedLibrarySavesAndAnAssignedQueueRaisesItsHead) {
    ModelHarness h;
    AppModel& model = h.start();
    h.clock->advance(1.0);
    h.waitFor([&] { return !model.hasUnsavedChanges(); });

    Library next = model.library();
    next.lectures.front().title = QStringLiteral("Assigned");
    model.setLibrary(next);
    EXPECT_TRUE(model.hasUnsavedChanges());
    h.clock->advance(1.0);
    h.waitFor([&] { return !model.hasUnsavedChanges(); });
    EXPECT_EQ(h.stored().lectures.front().title, "Assigned");

    const Lecture lecture = *model.selected();
    model.setSummaryCompletions(SmokeSummaryAlerts::queueFor(lecture));
    ASSERT_EQ(model.summaryCompletions().size(), 2u);
    EXPECT_FALSE(model.summaryCompletions().front().error);
    EXPECT_EQ(model.summaryCompletions().back().error, L10n::t(QStringLiteral("summary.reductionFailed")));
    EXPECT_TRUE(model.appAlertPresented());
    EXPECT_EQ(model.appAlertTitle(), L10n::t(QStringLiteral("summary.successTitle")));
    model.setSummaryCompletions({});
    EXPECT_FALSE(model.appAlertPresented());
}

// A main window with a menu bar above its content, as the application's is.
std::unique_ptr<QMainWindow> windowWithMenu(const QString& name, const QString& title) {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(name);
    window->setWindowTitle(title);
    window->menuBar()->addMenu(QStringLiteral("File"));
    window->setCentralWidget(new QWidget);
    window->resize(1400, 900);
    window->show();
    return window;
}

TEST(SmokeCompactWindow, SizesTheContentOfTheNamedWindowAndNoOther) {
    ensureApplication();
    auto titled = windowWithMenu(QStringLiteral("other"), QStringLiteral("VintraOffline"));
    auto named = windowWithMenu(QStringLiteral("smoke-main"), QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(named.get()));
    EXPECT_EQ(SmokeCompactWindow::mainWindow({titled.get(), named.get()}), named.get());
    EXPECT_EQ(SmokeCompactWindow::mainWindow({titled.get()}), titled.get()) << "by its title when none is named";
    EXPECT_EQ(SmokeCompactWindow::mainWindow({}), nullptr);

    SmokeCompactWindow::compact({titled.get(), named.get()});
    QTRY_COMPARE(named->centralWidget()->size(), QSize(1100, 780));
    EXPECT_GT(named->height(), 780) << "the menu bar stays outside the content";
    EXPECT_EQ(titled->size(), QSize(1400, 900));
}

}  // namespace
