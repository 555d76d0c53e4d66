// ctest-label: pipeline
// Import of audio files through the whole pipeline: a long-rate stereo WAV becomes records at the
// lecture's base plus each phrase's onset, with a recording; a file that is not audio changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QProcess>

#include "PipelineHarness.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// PCM16 stereo at `rate`: the left channel carries the phrases, the right half of them.
QByteArray stereoWav(const std::vector<double>& onsets, double phrase, double total, uint32_t rate) {
    const size_t frames = static_cast<size_t>(total * rate);
    QByteArray data;
    data.reserve(static_cast<qsizetype>(frames * 4));
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (double onset : onsets)
            if (t >= onset && t < onset + phrase)
                for (int h = 1; h <= 4; ++h) v += 0.2 * std::sin(2 * M_PI * 190 * h * t) / h;
        const auto left = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        const auto right = static_cast<int16_t>(left / 2);
        for (int16_t s : {left, right}) {
            data.append(static_cast<char>(s & 0xFF));
            data.append(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    QByteArray wav("RIFF");
    auto u32 = [&wav](uint32_t v) {
        for (int b = 0; b < 4; ++b) wav.append(static_cast<char>((v >> (8 * b)) & 0xFF));
    };
    auto u16 = [&wav](uint16_t v) {
        wav.append(static_cast<char>(v & 0xFF));
        wav.append(static_cast<char>(v >> 8));
    };
    u32(static_cast<uint32_t>(36 + data.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(16);
    wav.append("data");
    u32(static_cast<uint32_t>(data.size()));
    return wav + data;
}

TEST(ImportPipeline, AStereoFileOfThreePhrasesGivesThreeRecordsAtBasePlusOnsetAndARecording) {
    PipelineHarness h;
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    model.updateSelected([](Lecture& lecture) { lecture.recordedDuration = 10; });
    const std::vector<double> onsets{1.0, 3.5, 6.0};
    const QString path = h.temporary.path() + QStringLiteral("/lecture.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(stereoWav(onsets, 1.0, 8.0, 44100));
    file.close();
    model.importFile(path, h.lecture().id);
    EXPECT_TRUE(model.importing());
    ASSERT_TRUE(runUntil([&] {
        return !model.importing() && h.countIn(Transcript::State::complete) == 3 && !model.recognitionRunning();
    }, 30000));
    const auto records = h.records();
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_NEAR(records[i].offset, 10 + onsets[i] - 0.3, 0.1) << i;
        ASSERT_TRUE(records[i].recordingOffset.has_value());
        EXPECT_NEAR(*records[i].recordingOffset, onsets[i] - 0.3, 0.1) << i;
    }
    EXPECT_NEAR(h.lecture().recordedDuration, 18, 0.01);
    ASSERT_EQ(h.lecture().recordingFiles.size(), 1);
    QFile recording(h.directory + QStringLiteral("/Recordings/") + h.lecture().recordingFiles.front());
    ASSERT_TRUE(recording.open(QIODevice::ReadOnly));
    const QByteArray bytes = recording.readAll();
    const WavReader::Format format = WavReader::readFormat(bytes, static_cast<uint64_t>(bytes.size()));
    EXPECT_EQ(format.sampleRate, 16000u);
    EXPECT_NEAR(format.duration(), 8.0, 0.01);  // every sample of the file, none turned into silence
}

// Compressed files go through the platform's decoder: the same phrases, made with sox at test time.
TEST(ImportPipeline, CompressedFilesGiveTheirPhrasesAsRecordsAtBasePlusOnset) {
    for (const char* extension : {"flac", "ogg"}) {
        SCOPED_TRACE(extension);
        PipelineHarness h;
        AppModel& model = h.start();
        ASSERT_TRUE(h.connect());
        model.updateSelected([](Lecture& lecture) { lecture.recordedDuration = 4; });
        const std::vector<double> onsets{1.0, 3.5, 6.0};
        const QString wav = h.temporary.path() + QStringLiteral("/source.wav");
        const QString path = h.temporary.path() + QStringLiteral("/lecture.") + QLatin1String(extension);
        {
            QFile file(wav);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(stereoWav(onsets, 1.0, 8.0, 48000));
        }
        QProcess sox;
        sox.start(QStringLiteral("sox"), {wav, path});
        ASSERT_TRUE(sox.waitForFinished(30000));
        ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
        model.importFile(path, h.lecture().id);
        ASSERT_TRUE(runUntil([&] {
            return !model.importing() && h.countIn(Transcript::State::complete) == 3 && !model.recognitionRunning();
        }, 30000)) << model.errorMessage().value_or(QString()).toStdString();
        const auto records = h.records();
        ASSERT_EQ(records.size(), 3u);
        for (size_t i = 0; i < records.size(); ++i) EXPECT_NEAR(records[i].offset, 4 + onsets[i] - 0.3, 0.1) << i;
        EXPECT_NEAR(h.lecture().recordedDuration, 12, 0.05);
        EXPECT_EQ(h.lecture().recordingFiles.size(), 1);
        EXPECT_FALSE(model.errorMessage());
    }
}

TEST(ImportPipeline, AFileThatIsNotAudioEnqueuesNothingAndSaysSo) {
    PipelineHarness h;
    AppModel& model = h.start();
    ASSERT_TRUE(h.connect());
    const QString path = h.temporary.path() + QStringLiteral("/notes.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("these are lecture notes, not audio");
    file.close();
    model.importFile(path, h.lecture().id);
    ASSERT_TRUE(runUntil([&] { return !model.importing(); }));
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(model.errorMessage(), L10n::t(QStringLiteral("capture.invalidAudio")));
    EXPECT_EQ(h.lecture().recordedDuration, 0);
    EXPECT_TRUE(h.lecture().recordingFiles.isEmpty());
}

// A FIFO in a file's place would hold the reader in open() until a writer came, and the model's
// destruction would wait for that reader for good: it is refused at once, and the model still ends.
TEST(ImportPipeline, AFifoIsRefusedAtOnceAndTheModelStillEnds) {
    for (const char* name : {"lecture.wav", "lecture.flac"}) {
        SCOPED_TRACE(name);
        PipelineHarness h;
        AppModel& model = h.start();
        ASSERT_TRUE(h.connect());
        const QString path = h.temporary.path() + QStringLiteral("/") + QLatin1String(name);
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        model.importFile(path, h.lecture().id);
        EXPECT_TRUE(runUntil([&] { return !model.importing(); }, 1000));
        EXPECT_EQ(model.errorMessage(), L10n::t(QStringLiteral("capture.invalidAudio")));
        EXPECT_TRUE(h.records().empty());
        bool shutDown = false;
        auto shutdown = model.shutdown();
        auto waiter = [](QCoro::Task<>& task, bool& done) -> QCoro::Task<> {
            co_await task;
            done = true;
        }(shutdown, shutDown);
        EXPECT_TRUE(runUntil([&] { return shutDown; }, 60000));
        h.model.reset();
    }
}

// A file cut short imports the phrases it holds, and the user is told that it ended before its stated
// length instead of the import passing for whole.
TEST(ImportPipeline, AFileCutShortImportsWhatItHoldsAndSaysItEndedEarly) {
    for (const char* extension : {"wav", "flac"}) {
        SCOPED_TRACE(extension);
        PipelineHarness h;
        AppModel& model = h.start();
        ASSERT_TRUE(h.connect());
        model.updateSelected([](Lecture& lecture) { lecture.recordedDuration = 4; });
        const std::vector<double> onsets{1.0, 3.5, 6.0};
        const QByteArray wav = stereoWav(onsets, 1.0, 8.0, 48000);
        const QString source = h.temporary.path() + QStringLiteral("/source.wav");
        const QString path = h.temporary.path() + QStringLiteral("/lecture.") + QLatin1String(extension);
        {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(wav);
        }
        QByteArray cut;
        if (QLatin1String(extension) == QLatin1String("wav")) {
            cut = wav.left(44 + static_cast<qsizetype>(5.2 * 48000) * 4);  // the first two phrases
        } else {
            QProcess sox;
            sox.start(QStringLiteral("sox"), {source, path});
            ASSERT_TRUE(sox.waitForFinished(30000));
            ASSERT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
            QFile whole(path);
            ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
            cut = whole.readAll();
            cut.chop(cut.size() / 2);
        }
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(cut);
        }
        model.importFile(path, h.lecture().id);
        ASSERT_TRUE(runUntil([&] {
            return !model.importing() && !h.records().empty() &&
                   h.countIn(Transcript::State::complete) == static_cast<int>(h.records().size()) &&
                   !model.recognitionRunning();
        }, 30000));
        EXPECT_EQ(model.errorMessage(), L10n::t(QStringLiteral("capture.audioEndedEarly")));
        const double imported = h.lecture().recordedDuration - 4;
        if (QLatin1String(extension) == QLatin1String("wav")) {
            EXPECT_EQ(h.records().size(), 2u);
            EXPECT_NEAR(imported, 5.2, 0.01);
        } else {
            // Where half the bytes fall depends on the compression; a part of the file, not all of it.
            EXPECT_GT(imported, 1.0);
            EXPECT_LT(imported, 7.5);
        }
        EXPECT_EQ(h.lecture().recordingFiles.size(), 1);
    }
}

TEST(ImportPipeline, TheOpenPanelAppearsOnlyWhenTheEnginesAreUsable) {
    PipelineHarness h;
    int panels = 0;
    h.chooseImportFile = [&panels](std::function<void(const QString&)>) { ++panels; };
    AppModel& model = h.start();
    model.importAudio();  // no engine
    EXPECT_EQ(panels, 0);
    ASSERT_TRUE(h.connect());
    h.commerce->memory = (16ull << 30) - 1;
    model.importAudio();
    EXPECT_EQ(panels, 0);
    h.commerce->memory = 32ull << 30;
    model.importAudio();
    EXPECT_EQ(panels, 1);
}

}  // namespace
