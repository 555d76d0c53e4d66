// ctest-label: ui
// The window's playback bar: its presenter as tables, and the bar on real widgets over a fake player.
#include "App/Library/PlaybackBar.h"
#include "App/Library/PlaybackBarPresenter.h"
#include "App/RootView.h"
#include "Model/AppModel.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/SliderMilliseconds.h"

#include <QLabel>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../Model/ModelFakes.h"
#include "RootViewTestSupport.h"
#include "ShellTestSupport.h"

namespace {

TEST(PlaybackBarPresenter, SecondsToSliderMilliseconds) {
    constexpr int most = std::numeric_limits<int>::max();
    constexpr int least = std::numeric_limits<int>::min();
    const struct {
        double seconds;
        int milliseconds;
    } cases[] = {
        {0, 0},          {1.2345, 1234}, {59.9, 59900},    {-2.5, -2500},
        {NAN, 0},        {INFINITY, 0},  {-INFINITY, 0},   {3e6, most},
        {-3e6, least},   {1e300, most},  {2147483.647, most},
    };
    for (const auto& c : cases) EXPECT_EQ(sliderMilliseconds(c.seconds), c.milliseconds) << c.seconds;
    // The slider spans at least one second.
    EXPECT_EQ(playbackSliderMaximum(0), 1000);
    EXPECT_EQ(playbackSliderMaximum(0.4), 1000);
    EXPECT_EQ(playbackSliderMaximum(NAN), 1000);
    EXPECT_EQ(playbackSliderMaximum(3725), 3725000);
}

TEST(PlaybackBarPresenter, ShownWhileLoadedUnlessTheLibraryShowsThatRecording) {
    const QStringList owned = {QStringLiteral("rec.wav")};
    const std::optional<QString> recording = QStringLiteral("rec.wav");
    const struct {
        bool loaded;
        AppPage page;
        bool selection;
        std::optional<QString> file;
        QStringList available;
        bool shown;
    } cases[] = {
        {false, AppPage::live, true, recording, owned, false},
        {true, AppPage::live, true, recording, owned, true},
        {true, AppPage::library, true, recording, owned, false},
        {true, AppPage::important, true, recording, owned, false},
        {true, AppPage::library, true, recording, {QStringLiteral("other.wav")}, true},  // another lecture
        {true, AppPage::library, false, recording, owned, true},
        {true, AppPage::library, true, std::nullopt, owned, true},  // a segment's audio
    };
    for (const auto& c : cases) {
        EXPECT_EQ(playbackBarVisible(c.loaded, c.page, c.selection, c.file, c.available), c.shown)
            << appPageRawValue(c.page).toStdString() << " loaded " << c.loaded << " selection " << c.selection;
    }
}

// A selected lecture with one recording and a segment, and the window over the fake player.
struct PlaybackWindow : RootViewFixture {
    explicit PlaybackWindow(double duration) {
        harness.players.duration = duration;
        Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.recordingFiles = {QStringLiteral("rec.wav")};
        Transcript record = recordWith(QStringLiteral("one"));
        record.recordingFile = QStringLiteral("rec.wav");
        record.duration = 10;
        segment = recordWith(QStringLiteral("two"));
        segment.audioFile = QStringLiteral("seg.wav");
        lecture.records = {record, segment};
        Library library;
        library.lectures = {lecture, lectureNamed(QStringLiteral("Week 2"))};
        library.selectedID = lecture.id;
        writeLibrary(harness, library);
        harness.write(QStringLiteral("Recordings/rec.wav"), "RIFF");
        harness.write(QStringLiteral("Segments/seg.wav"), "RIFF");
        startModel();
        showView();
        bar = view->playbackBar();
    }
    void loadRecording() {
        model->toggleRecordingPlayback();
        settle();
    }

    Transcript segment;
    PlaybackBar* bar = nullptr;
};

TEST(PlaybackBarView, ZeroLengthAudioStillSpansOneSecondAndReadsZero) {
    PlaybackWindow w(0);
    EXPECT_FALSE(w.bar->isVisible());
    w.loadRecording();
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_EQ(w.bar->slider()->minimum(), 0);
    EXPECT_EQ(w.bar->slider()->maximum(), 1000);
    EXPECT_EQ(w.bar->total()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(w.bar->title()->property("textKey").toString(), QStringLiteral("ui.0f5dc93abf15012b"));
}

TEST(PlaybackBarView, ASeekPastTheEndStopsAtThePlayersDuration) {
    PlaybackWindow w(0.4);
    w.loadRecording();
    auto player = w.harness.players.last();
    ASSERT_NE(player, nullptr);
    w.bar->slider()->setValue(1000);
    EXPECT_DOUBLE_EQ(player->currentTime, 0.4);
    // Position ticks move the slider without seeking.
    player->currentTime = 0.2;
    w.model->seek(0.2);
    PlaybackWindow::settle();
    EXPECT_EQ(w.bar->slider()->value(), 200);
    EXPECT_DOUBLE_EQ(player->currentTime, 0.2);
}

TEST(PlaybackBarView, TimesPlayPauseCloseAndTheSegmentTitle) {
    PlaybackWindow w(3725);
    w.loadRecording();
    EXPECT_EQ(w.bar->total()->text(), QStringLiteral("01:02:05"));
    EXPECT_TRUE(w.model->isPlaying());
    EXPECT_EQ(w.bar->playPauseButton()->symbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(w.bar->playPauseButton()->property("textKey").toString(), QStringLiteral("ui.9d454a29c423369f"));
    w.bar->playPauseButton()->click();
    PlaybackWindow::settle();
    EXPECT_FALSE(w.model->isPlaying());
    EXPECT_EQ(w.bar->playPauseButton()->symbol(), QStringLiteral("play.fill"));
    w.bar->slider()->setValue(59900);
    PlaybackWindow::settle();
    EXPECT_EQ(w.bar->elapsed()->text(), QStringLiteral("00:59"));

    w.bar->closeButton()->click();
    PlaybackWindow::settle();
    EXPECT_FALSE(w.bar->isVisible());
    EXPECT_FALSE(w.model->playbackLoaded());

    w.model->playSegment(w.segment);
    PlaybackWindow::settle();
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_EQ(w.bar->title()->property("textKey").toString(), QStringLiteral("ui.22aeb9ef58a44dea"));
}

TEST(PlaybackBarView, DisabledWhileCaptureRunsOrStartsHiddenWhereTheLibraryShowsTheRecording) {
    PlaybackWindow w(60);
    w.loadRecording();
    ASSERT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(w.bar->isEnabled());
    w.model->setStarting(true);
    PlaybackWindow::settle();
    EXPECT_FALSE(w.bar->isEnabled());
    w.model->setStarting(false);
    w.model->setListening(true);
    PlaybackWindow::settle();
    EXPECT_FALSE(w.bar->isEnabled());
    w.model->setListening(false);
    PlaybackWindow::settle();
    EXPECT_TRUE(w.bar->isEnabled());

    // The library page with the owning lecture selected shows its own player.
    w.model->setPage(AppPage::library);
    PlaybackWindow::settle();
    EXPECT_TRUE(w.model->playbackLoaded());
    EXPECT_FALSE(w.bar->isVisible());
    w.model->setPage(AppPage::live);
    PlaybackWindow::settle();
    EXPECT_TRUE(w.bar->isVisible());
}

}  // namespace
