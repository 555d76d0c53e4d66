// ctest-label: app-model
#include <gtest/gtest.h>

#include "ModelFakes.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// A selected lecture with two records in one recording and one record with only a segment file.
struct Playback {
    ModelHarness h;
    AppModel* model = nullptr;
    Transcript first, second, segmentOnly;

    Playback() {
        Lecture lecture = lectureNamed(QStringLiteral("Week 1"));
        lecture.recordingFiles = {QStringLiteral("rec.wav")};
        first = recordWith(QStringLiteral("one"));
        first.recordingFile = QStringLiteral("rec.wav");
        first.recordingOffset = 0;
        first.duration = 10;
        second = recordWith(QStringLiteral("two"));
        second.recordingFile = QStringLiteral("rec.wav");
        second.recordingOffset = 10;
        second.duration = 10;
        segmentOnly = recordWith(QStringLiteral("three"));
        segmentOnly.audioFile = QStringLiteral("seg.wav");
        lecture.records = {first, second, segmentOnly};
        Library library;
        library.lectures = {lecture};
        library.selectedID = lecture.id;
        writeLibrary(h, library);
        h.write(QStringLiteral("Recordings/rec.wav"), "RIFF");
        h.write(QStringLiteral("Segments/seg.wav"), "RIFF");
        model = &h.start();
    }
};

TEST(AppModelPlayback, PauseResumeAndRestartAtTheEnd) {
    Playback p;
    p.model->seekRecording(p.second);
    ASSERT_EQ(p.h.players.made.size(), 1);
    auto player = p.h.players.last();
    EXPECT_TRUE(p.model->isPlaying());
    EXPECT_EQ(p.model->playbackPosition(), 10);
    EXPECT_EQ(p.model->playingID(), p.second.id);
    EXPECT_EQ(p.model->playbackRecordingFile(), QStringLiteral("rec.wav"));

    p.model->play(p.second);  // the playing row: pause
    EXPECT_FALSE(p.model->isPlaying());
    EXPECT_FALSE(player->playing);
    p.model->play(p.second);  // again: resume where it was
    EXPECT_TRUE(p.model->isPlaying());
    EXPECT_EQ(player->currentTime, 10);

    // Another row of the same recording seeks without reloading.
    p.model->seekRecording(p.first);
    EXPECT_EQ(p.h.players.made.size(), 1);
    EXPECT_EQ(p.model->playingID(), p.first.id);

    // The position timer follows the player and stops at the end.
    player->currentTime = 12;
    p.h.clock->advance(0.1);
    EXPECT_EQ(p.model->playbackPosition(), 12);
    EXPECT_EQ(p.model->playingID(), p.second.id);
    player->currentTime = player->duration;
    player->playing = false;
    p.h.clock->advance(0.1);
    EXPECT_FALSE(p.model->isPlaying());
    EXPECT_TRUE(p.model->playbackLoaded());
    EXPECT_EQ(p.h.clock->pendingTimers(), 0);

    p.model->toggleRecordingPlayback();  // at the end: from the start
    EXPECT_TRUE(p.model->isPlaying());
    EXPECT_EQ(player->currentTime, 0);
}

TEST(AppModelPlayback, SeekClampsAndIgnoresNonFiniteValues) {
    Playback p;
    p.model->seekRecording(p.first);
    p.model->seek(-5);
    EXPECT_EQ(p.model->playbackPosition(), 0);
    p.model->seek(1e9);
    EXPECT_EQ(p.model->playbackPosition(), 60);
    p.model->seek(std::nan(""));
    EXPECT_EQ(p.model->playbackPosition(), 60);
}

TEST(AppModelPlayback, SegmentFallbacksAndTheirMessages) {
    Playback p;
    p.model->play(p.segmentOnly);
    EXPECT_TRUE(p.model->isPlaying());
    EXPECT_EQ(p.model->playingID(), p.segmentOnly.id);
    EXPECT_FALSE(p.model->playbackRecordingFile().has_value());
    p.h.clock->advance(0.5);
    EXPECT_EQ(p.model->playingID(), p.segmentOnly.id);

    Transcript missing = p.segmentOnly;
    missing.audioFile = QStringLiteral("gone.wav");
    p.model->playSegment(missing);
    EXPECT_EQ(p.model->errorMessage(), L10n::t(QStringLiteral("ui.39864bca8701c821")));
    EXPECT_TRUE(p.model->isPlaying());  // what was playing goes on

    Transcript none = p.segmentOnly;
    none.audioFile.reset();
    p.model->playSegment(none);
    EXPECT_EQ(p.model->errorMessage(), L10n::t(QStringLiteral("ui.5457d3d6822d2130")));

    // Names that could leave their folder count as missing files.
    for (const char* name : {"", ".", "..", "../Recordings/rec.wav"}) {
        Transcript crafted = p.first;
        crafted.recordingFile = QString::fromLatin1(name);
        crafted.audioFile = QString::fromLatin1(name);
        p.model->setErrorMessage(std::nullopt);
        p.model->seekRecording(crafted);
        EXPECT_EQ(p.model->errorMessage(), L10n::t(QStringLiteral("ui.39864bca8701c821"))) << name;
    }
}

TEST(AppModelPlayback, RefusalsAndFailures) {
    Playback p;
    p.h.players.failWith = QStringLiteral("cannot decode");
    p.model->seekRecording(p.first);
    EXPECT_EQ(p.model->errorMessage(), QStringLiteral("cannot decode"));
    EXPECT_FALSE(p.model->playbackLoaded());

    p.h.players.failWith.clear();
    p.model->seekRecording(p.first);
    p.model->pausePlayback();
    p.h.players.last()->refusePlay = true;
    p.model->resumePlayback();
    EXPECT_EQ(p.model->errorMessage(), L10n::t(QStringLiteral("ui.1b937d57354e2c1a")));
    EXPECT_FALSE(p.model->isPlaying());
    EXPECT_TRUE(p.model->playbackLoaded());
}

TEST(AppModelPlayback, BusyCaptureIgnoresStartsButNotPauseStopOrSeek) {
    Playback p;
    p.model->seekRecording(p.first);
    p.model->setListening(true);
    const size_t players = p.h.players.made.size();
    p.model->play(p.second);
    p.model->seekRecording(p.second);
    p.model->playSegment(p.segmentOnly);
    p.model->toggleRecordingPlayback();
    EXPECT_EQ(p.h.players.made.size(), players);
    EXPECT_TRUE(p.model->isPlaying());
    p.model->seek(3);
    EXPECT_EQ(p.model->playbackPosition(), 3);
    p.model->pausePlayback();
    EXPECT_FALSE(p.model->isPlaying());
    p.model->resumePlayback();
    EXPECT_FALSE(p.model->isPlaying());
    p.model->stopPlayback();
    EXPECT_FALSE(p.model->playbackLoaded());
    EXPECT_EQ(p.model->player(), nullptr);
    EXPECT_TRUE(p.h.players.last()->stopped);
}

TEST(AppModelPlayback, RateStaysWithinItsRangeOnTheModelAndThePlayer) {
    Playback p;
    p.model->seekRecording(p.first);
    auto player = p.h.players.last();
    p.model->setPlaybackRate(2.0);
    EXPECT_EQ(player->rate, 2.0f);
    for (double bad : {0.49, 2.01, std::numeric_limits<double>::infinity(), std::nan("")}) {
        p.model->setPlaybackRate(bad);
        EXPECT_EQ(p.model->playbackRate(), 2.0);
        EXPECT_EQ(player->rate, 2.0f);
    }
    p.model->setPlaybackRate(0.5);
    EXPECT_EQ(player->rate, 0.5f);
}

TEST(AppModelPlayback, AvailableRecordingsListTheLectureFilesFirstWithoutDuplicates) {
    Playback p;
    p.model->updateSelected([](Lecture& lecture) {
        lecture.recordingFiles = {QStringLiteral("b.wav"), QStringLiteral("rec.wav")};
        lecture.records[2].recordingFile = QString();
    });
    EXPECT_EQ(p.model->availableRecordings(), (QStringList{"b.wav", "rec.wav"}));
    EXPECT_EQ(p.model->playbackFileChoice(), QStringLiteral("b.wav"));
}

}  // namespace
