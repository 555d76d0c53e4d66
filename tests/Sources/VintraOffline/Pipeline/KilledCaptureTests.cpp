// ctest-label: pipeline
// An application killed in the middle of a capture: the next start recovers the recording's pieces on
// the storage executor, and the lecture's recording then plays and holds the audio up to the kill.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QProcess>

#include "PipelineHarness.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

qint64 pieceBytes(const QString& recordings) {
    qint64 total = 0;
    QDirIterator pieces(recordings, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (pieces.hasNext()) {
        const QString path = pieces.next();
        if (path.contains(QStringLiteral("/.parts/"))) total += QFileInfo(path).size();
    }
    return total;
}

TEST(KilledCapture, TheNextStartRecoversTheRecordingUpToTheKill) {
    PipelineHarness h;
    QProcess child;
    child.start(testsDirectory() + QStringLiteral("/KilledCaptureChild"), {h.directory});
    ASSERT_TRUE(runUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }));
    const QString line = QString::fromUtf8(child.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("capturing "))) << line.toStdString();
    const QString name = line.mid(10);
    ASSERT_FALSE(name.isEmpty());
    const QString recordings = h.directory + QStringLiteral("/Recordings");
    // Five seconds of PCM16 at 16 kHz written into the pieces, then the kill.
    ASSERT_TRUE(runUntil([&] { return pieceBytes(recordings) >= 5 * 2 * kSampleRate; }));
    const qint64 before = pieceBytes(recordings);
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_FALSE(QFileInfo::exists(recordings + u'/' + name));  // nothing playable yet

    AppModel& model = h.start();
    EXPECT_TRUE(h.lecture().recordingFiles.contains(name));
    const QString path = recordings + u'/' + name;
    ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(path) && pieceBytes(recordings) == 0; }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const WavReader::Audio audio = WavReader::decode(bytes);
    EXPECT_EQ(audio.sampleRate, 16000u);
    EXPECT_GE(static_cast<qint64>(audio.mono.size()) * 2, before);
    // The recording is the captured audio itself, from the first sample on.
    const std::vector<float> script = syntheticSpeech().samples;
    const size_t compared = std::min(audio.mono.size(), script.size());
    ASSERT_GT(compared, 4u * kSampleRate);
    size_t mismatches = 0;
    for (size_t i = 0; i < compared; ++i)
        mismatches += std::fabs(audio.mono[i] - script[i]) > 2.0f / 32768 ? 1 : 0;
    EXPECT_EQ(mismatches, 0u);
    (void)model;
}

}  // namespace
