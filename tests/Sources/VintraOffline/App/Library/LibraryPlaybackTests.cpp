// ctest-label: ui capture
// The library page's recording player through the real Qt Multimedia player into the private sound
// server that scripts/test starts: a recording left as archive pieces is merged first, then plays at twice
// the speed, follows a seek and stops at its end. Skipped without that server.
#include "App/Library/LibraryView.h"
#include "App/Library/LectureDetailPane.h"
#include "App/Library/RecordingPlayerView.h"

#include <QAbstractButton>
#include <QFileInfo>

#include <cstdlib>
#include <gtest/gtest.h>

#include "../Model/ModelFakes.h"
#include "ShellTestSupport.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

constexpr int kRate = 16000;
constexpr double kSeconds = 3;

std::vector<float> tone() {
    std::vector<float> samples(size_t(kRate * kSeconds));
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 40 < 20) ? 0.2f : -0.2f;
    return samples;
}

// The same samples as raw 16-bit little-endian PCM, as a capture leaves them in the archive.
QByteArray pcm16(const std::vector<float>& samples) {
    QByteArray bytes;
    bytes.reserve(qsizetype(samples.size() * 2));
    for (float sample : samples) {
        const auto value = qint16(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767));
        bytes.append(char(value & 0xff));
        bytes.append(char((value >> 8) & 0xff));
    }
    return bytes;
}

struct WidgetApplication {
    WidgetApplication() { ensureApplication(); }
};

struct RealPlayback : WidgetApplication {
    ModelHarness h;
    AppModel* model = nullptr;
    Lecture merged, pieces;

    RealPlayback() {
        merged = lectureNamed(QStringLiteral("Playable"), 2000);
        merged.recordingFiles = {QStringLiteral("a.wav")};
        pieces = lectureNamed(QStringLiteral("Pieces"), 1000);
        pieces.recordingFiles = {QStringLiteral("b.wav")};
        Library library;
        library.lectures = {merged, pieces};
        library.selectedID = pieces.id;
        writeLibrary(h, library);
        AppModelEnvironment environment = h.environment();
        environment.playbackFactory = makePlatformAudioPlayback;
        h.model = std::make_unique<AppModel>(std::move(environment));
        model = h.model.get();
        model->navigate(AppPage::library);
        await(h, model->backgroundStorage().run([] { return 0; }));  // the start-up recovery is done
        h.write(QStringLiteral("Recordings/a.wav"), PCMEncoder::wav(tone(), kRate));
        h.write(QStringLiteral("Recordings/.parts/b.wav/000000.pcm"), pcm16(tone()));
    }

    // Real time for the player, the model's clock stepped along for its position timer.
    bool spinUntil(const std::function<bool()>& done) {
        QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            h.clock->advance(0.05);
        }
        return true;
    }
};

TEST(LibraryPlayback, APieceRecordingIsMergedThenPlaysAtTwiceTheSpeedSeeksAndEnds) {
    if (!std::getenv("VINTRA_TEST_PULSE")) GTEST_SKIP() << "no private sound server (run through scripts/test)";
    RealPlayback r;
    LibraryView view(r.model);
    view.resize(1280, 860);
    view.show();
    RecordingPlayerView* player = view.detail()->player();

    // Showing the lecture merges its pieces and loads the file, without playing it.
    ASSERT_TRUE(r.spinUntil([&] { return !r.model->preparingRecording() && r.model->playbackLoaded(); }));
    EXPECT_EQ(QFileInfo(r.h.file(QStringLiteral("Recordings/b.wav"))).size(), 44 + qint64(kRate * kSeconds) * 2);
    EXPECT_FALSE(r.h.exists(QStringLiteral("Recordings/.parts/b.wav")));
    EXPECT_TRUE(player->showingRecording());
    EXPECT_FALSE(r.model->isPlaying());
    EXPECT_DOUBLE_EQ(r.model->playbackDuration(), kSeconds);

    r.model->setPlaybackRate(2.0);
    player->playButton()->click();
    EXPECT_TRUE(r.model->isPlaying());
    EXPECT_TRUE(r.spinUntil([&] { return r.model->playbackPosition() > 0.2; }));
    r.model->seek(2.0);
    EXPECT_TRUE(r.spinUntil([&] { return r.model->playbackPosition() >= 2.0; }));
    EXPECT_TRUE(r.spinUntil([&] { return !r.model->isPlaying(); }));  // the end stops it
    EXPECT_TRUE(r.model->playbackLoaded());

    // The playable lecture: with nothing loaded, the first press loads and plays it.
    r.model->select(r.merged);
    ASSERT_TRUE(r.spinUntil([&] { return r.model->playbackLoaded(); }));
    r.model->stopPlayback();
    player->playButton()->click();
    EXPECT_EQ(r.model->playbackRecordingFile(), QStringLiteral("a.wav"));
    EXPECT_TRUE(r.model->isPlaying());
    EXPECT_TRUE(r.spinUntil([&] { return r.model->playbackPosition() > 0.2; }));
    r.model->stopPlayback();
}

}  // namespace
