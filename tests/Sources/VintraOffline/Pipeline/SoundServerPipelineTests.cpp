// ctest-label: pipeline
// The pipeline on the private sound server: spoken phrases played into the default output are captured
// as system audio (the output's monitor) and each becomes one complete record.
#include <gtest/gtest.h>

#include <QProcess>

#include "Capture/SincResampler.h"
#include "PipelineHarness.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

std::vector<float> spoken(const QTemporaryDir& temp, const QString& text, int index) {
    const QString wav = temp.filePath(QStringLiteral("phrase-%1.wav").arg(index));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-s"), QStringLiteral("150"), QStringLiteral("-w"), wav, text});
    EXPECT_TRUE(espeak.waitForFinished(30000));
    const WavReader::Audio audio = WavReader::decodeFile(wav, 64 << 20);
    return SincResampler().resample(audio.mono, audio.sampleRate, kSampleRate);
}

TEST(SoundServerPipeline, SpokenPhrasesCapturedAsSystemAudioBecomeOneRecordEach) {
    if (!qEnvironmentVariableIsSet("VINTRA_TEST_PULSE")) GTEST_SKIP() << "no private sound server (run through scripts/test)";
    PipelineHarness h;
    h.soundServer = true;
    h.audioSource = "system";
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());

    const QStringList phrases{QStringLiteral("the lecture begins today"), QStringLiteral("energy is conserved"),
                              QStringLiteral("questions at the end")};
    std::vector<float> track = silence(1.0);
    for (int i = 0; i < phrases.size(); ++i) {
        append(track, spoken(h.temporary, phrases[i], i));
        append(track, silence(1.5));
    }
    const QString path = h.temporary.filePath(QStringLiteral("track.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PCMEncoder::wav(track, kSampleRate));
    file.close();

    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] { return model.listening(); }));
    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=vintra_speakers"), path});
    ASSERT_TRUE(runUntil([&] { return player.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(player.exitCode(), 0);
    ASSERT_TRUE(runUntil([&] { return h.records().size() >= 3; }, 10000)) << h.records().size();
    model.toggleCapture();
    ASSERT_TRUE(runUntil([&] {
        return !model.listening() && h.countIn(Transcript::State::pending) == 0 && !model.recognitionRunning();
    }, 30000));
    EXPECT_EQ(h.records().size(), 3u);
    EXPECT_EQ(h.countIn(Transcript::State::complete), 3);
}

}  // namespace
