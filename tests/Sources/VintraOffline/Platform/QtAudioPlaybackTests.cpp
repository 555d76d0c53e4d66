#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <vector>

#include "Platform/QtAudioPlayback.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

// Qt Multimedia needs an application object; the adapter itself never runs the event loop, only these
// tests do, to let real playback progress.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "QtAudioPlaybackTests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QCoreApplication> app_;
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

class QtAudioPlaybackTest : public ::testing::Test {
  protected:
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = temp.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir temp;
};

TEST_F(QtAudioPlaybackTest, TheFactoryFailsForAFileThatCannotBeRead) {
    for (const QString& path : {temp.filePath(QStringLiteral("missing.wav")), temp.path()}) {
        const AudioPlaybackResult result = makePlatformAudioPlayback(path);
        EXPECT_EQ(result.player, nullptr) << path.toStdString();
        EXPECT_FALSE(result.error.isEmpty());
    }
}

TEST_F(QtAudioPlaybackTest, TheDurationComesFromTheHeaderAtOnce) {
    const QString path =
        write(QStringLiteral("a.wav"), PCMEncoder::wav(std::vector<float>(24000, 0.0f), 16000));
    const AudioPlaybackResult result = makePlatformAudioPlayback(path);
    ASSERT_NE(result.player, nullptr);
    AudioPlayback& player = *result.player;
    EXPECT_DOUBLE_EQ(player.duration(), 1.5);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);
    EXPECT_FALSE(player.isPlaying());

    player.setCurrentTime(0.75);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.75);
    player.setCurrentTime(10);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5);
    player.setCurrentTime(-1);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0.0);

    player.setRate(1.5f);
    EXPECT_FLOAT_EQ(player.rate(), 1.5f);
    player.setRate(0.0f);  // not a speed: ignored
    EXPECT_FLOAT_EQ(player.rate(), 1.5f);

    player.pause();  // nothing loaded yet: harmless
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(QtAudioPlaybackTest, AFileWithoutAValidHeaderRefusesToPlay) {
    // A header claiming 1 Hz would make 16,000 samples last four and a half hours.
    for (const QByteArray& bytes : {QByteArray("not a wav file at all"), QByteArray(),
                                    PCMEncoder::wav(std::vector<float>(16000, 0.0f), 1),
                                    PCMEncoder::wav(std::vector<float>(16000, 0.0f), 400000)}) {
        const AudioPlaybackResult result = makePlatformAudioPlayback(write(QStringLiteral("bad.wav"), bytes));
        ASSERT_NE(result.player, nullptr);
        EXPECT_DOUBLE_EQ(result.player->duration(), 0.0);
        EXPECT_FALSE(result.player->play());
        EXPECT_FALSE(result.player->isPlaying());
    }
}

// Real playback into the private sound server's default sink.
TEST_F(QtAudioPlaybackTest, PlaysToTheEndThroughTheSoundServer) {
    if (!std::getenv("VINTRA_TEST_PULSE"))
        GTEST_SKIP() << "no private sound server (run through scripts/test)";
    std::vector<float> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i % 40 < 20) ? 0.2f : -0.2f;
    const AudioPlaybackResult result =
        makePlatformAudioPlayback(write(QStringLiteral("tone.wav"), PCMEncoder::wav(tone, 16000)));
    ASSERT_NE(result.player, nullptr);
    AudioPlayback& player = *result.player;
    ASSERT_TRUE(player.play());

    auto spinUntil = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(20000);
        while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    };
    EXPECT_TRUE(spinUntil([&] { return player.isPlaying(); }));
    EXPECT_TRUE(spinUntil([&] { return !player.isPlaying(); }));  // the end of the file stops it
    player.stop();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(player.play());  // a new output after stop()
    player.stop();
}

}  // namespace
