#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <vector>

#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/ClassroomRecordingWriter.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

// Small pieces and files so that rotation and rolling happen within a few kilobytes.
RecordingArchiveLayout smallLayout(const QString& dir) {
    RecordingArchiveLayout layout;
    layout.directory = dir + QStringLiteral("/Recordings");
    layout.pieceBytes = 3200;
    layout.syncBytes = 1600;
    layout.maxFileDataBytes = 8000;
    layout.bufferSamples = 1 << 20;
    return layout;
}

std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<float>((static_cast<int>(i % 2001) - 1000) / 1000.0);
    return v;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);  // as the archive writes its own files
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QString keyOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CaptureError& e) {
        return e.key();
    }
    return {};
}

class RecordingArchive : public ::testing::Test {
  protected:
    QTemporaryDir temp;
    RecordingArchiveLayout layout = smallLayout(temp.path());
    ClassroomRecordingArchive archive{layout};
    const QString name = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav");

    // The leftovers of a capture that died: pieces of the given sizes, holding consecutive PCM bytes.
    QByteArray makeParts(std::initializer_list<int> sizes) {
        QDir().mkpath(layout.partsDirectory(name));
        QByteArray all;
        int index = 0;
        for (int size : sizes) {
            QByteArray piece(size, Qt::Uninitialized);
            for (int i = 0; i < size; ++i) piece[i] = char((all.size() + i) * 7);
            writeBytes(layout.piecePath(name, index++), piece);
            all += piece;
        }
        return all;
    }

    void writeJournal(const char* state, uint64_t expectedBytes) {
        const nlohmann::json j = {{"target", name.toStdString()},
                                  {"parts", {"000000.pcm", "000001.pcm"}},
                                  {"expectedBytes", expectedBytes},
                                  {"state", state}};
        writeBytes(layout.journalPath(name), QByteArray::fromStdString(j.dump()));
    }

    void expectMerged(const QByteArray& pcm) {
        const QByteArray file = readAll(layout.filePath(name));
        EXPECT_EQ(file, PCMEncoder::wavHeader(uint64_t(pcm.size()), 16000) + pcm);
        EXPECT_EQ(modeOf(layout.filePath(name)), 0600u);
        EXPECT_FALSE(QDir(layout.partsDirectory(name)).exists());
        EXPECT_TRUE(QDir(layout.directory)
                        .entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
};

TEST_F(RecordingArchive, ACaptureBecomesWavFilesThatHoldEverySampleInOrder) {
    auto writer = archive.beginRecording();
    const std::vector<float> samples = ramp(10000);  // 20000 bytes: files of 8000, 8000 and 4000
    for (size_t at = 0; at < samples.size(); at += 777)
        ASSERT_TRUE(writer->append(
            std::span<const float>(samples).subspan(at, std::min<size_t>(777, samples.size() - at))));
    EXPECT_EQ(modeOf(layout.directory), 0700u);
    EXPECT_EQ(modeOf(layout.partsDirectory(writer->names().first())), 0700u);

    const QStringList files = writer->finish();
    ASSERT_EQ(files.size(), 3);
    QByteArray data;
    for (const QString& f : files) {
        const QByteArray wav = readAll(layout.filePath(f));
        ASSERT_GE(wav.size(), 44);
        EXPECT_EQ(wav.left(44), PCMEncoder::wavHeader(uint64_t(wav.size() - 44), 16000));
        EXPECT_EQ(modeOf(layout.filePath(f)), 0600u);
        data += wav.mid(44);
    }
    EXPECT_EQ(data, PCMEncoder::pcm16(samples));
    EXPECT_FALSE(QDir(layout.partsRoot()).exists() && !QDir(layout.partsRoot()).isEmpty());

    // Positions of the capture map onto the files: each holds 8000 bytes = 0.25 s.
    const auto second = writer->locate(0.3);
    EXPECT_EQ(second.name, files[1]);
    EXPECT_NEAR(second.offset, 0.05, 1e-9);
}

TEST_F(RecordingArchive, AnEmptyCaptureGivesAHeaderOnlyFile) {
    auto writer = archive.beginRecording();
    const QStringList files = writer->finish();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readAll(layout.filePath(files[0])), PCMEncoder::wavHeader(0, 16000));
}

TEST_F(RecordingArchive, ASecondWriterIsRefusedWhileACaptureHoldsTheLock) {
    auto writer = archive.beginRecording();
    EXPECT_EQ(keyOf([&] { archive.beginRecording(); }), QStringLiteral("capture.recordingArchiveBusy"));
    EXPECT_EQ(keyOf([&] { archive.recoverLeftovers(); }), QStringLiteral("capture.recordingArchiveBusy"));

    // Another process (a second application instance) is refused too, at once.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ClassroomRecordingArchive other(layout);
        const QString key = keyOf([&] { other.beginRecording(); });
        ::_exit(key == QStringLiteral("capture.recordingArchiveBusy") ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    writer->finish();
    EXPECT_NO_THROW(archive.beginRecording()->finish());
}

TEST_F(RecordingArchive, AWriterThatDiesLeavesPiecesThatRecoveryMerges) {
    const std::vector<float> samples = ramp(3000);
    QString first;
    {
        auto writer = archive.beginRecording();
        first = writer->names().first();
        ASSERT_TRUE(writer->append(samples));
    }  // destroyed without finish(), as in a crash after the last sync
    EXPECT_FALSE(QFile::exists(layout.filePath(first)));
    EXPECT_EQ(archive.recoverLeftovers(), QStringList{first});
    EXPECT_EQ(readAll(layout.filePath(first)).mid(44), PCMEncoder::pcm16(samples));
}

TEST_F(RecordingArchive, RecoveryCutsTheOddTailOfATornLastPiece) {
    const QByteArray pcm = makeParts({3200, 1001});
    EXPECT_EQ(archive.recoverLeftovers(), QStringList{name});
    expectMerged(pcm.left(4200));
}

// A piece of odd size anywhere (damage from outside) loses only its half sample: the samples of every later
// piece keep their place instead of shifting by a byte.
TEST(RecordingMergeTest, EveryPieceKeepsItsWholeSamples) {
    const std::vector<std::vector<int>> cases = {{3201, 800}, {1001, 1001, 1000}, {1, 3200}, {3200, 1001}};
    for (const std::vector<int>& sizes : cases) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        QTemporaryDir temp;
        const RecordingArchiveLayout layout = smallLayout(temp.path());
        ClassroomRecordingArchive archive{layout};
        const QString name = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav");
        QDir().mkpath(layout.partsDirectory(name));
        QByteArray expected;
        int written = 0;
        for (size_t index = 0; index < sizes.size(); ++index) {
            QByteArray piece(sizes[index], Qt::Uninitialized);
            for (int i = 0; i < sizes[index]; ++i) piece[i] = char((written + i) * 7);
            written += sizes[index];
            writeBytes(layout.piecePath(name, static_cast<int>(index)), piece);
            expected += piece.left(sizes[index] - sizes[index] % 2);
        }
        EXPECT_EQ(archive.recoverLeftovers(), QStringList{name});
        EXPECT_EQ(readAll(layout.filePath(name)), PCMEncoder::wavHeader(uint64_t(expected.size()), 16000) + expected);
    }
}

TEST_F(RecordingArchive, RecoveryRedoesAMergeThatCrashedBetweenCopyAndCommit) {
    const QByteArray pcm = makeParts({3200, 800});
    writeJournal("copying", 44 + 4000);
    writeBytes(layout.directory + QStringLiteral("/0D5A8C1E-0000-4000-8000-000000000001.tmp"), "half a copy");
    archive.recoverLeftovers();
    expectMerged(pcm);
}

TEST_F(RecordingArchive, RecoveryRedoesACommittedMergeWhoseRenameDidNotHappen) {
    const QByteArray pcm = makeParts({3200, 800});
    writeJournal("committed", 44 + 4000);
    archive.recoverLeftovers();
    expectMerged(pcm);
}

TEST_F(RecordingArchive, RecoveryAfterTheRenameOnlyDeletesThePieces) {
    const QByteArray pcm = makeParts({3200, 800});
    writeBytes(layout.filePath(name), PCMEncoder::wavHeader(4000, 16000) + pcm);
    writeJournal("committed", 44 + 4000);
    const ino_t before = inodeOf(layout.filePath(name));
    archive.recoverLeftovers();
    EXPECT_EQ(inodeOf(layout.filePath(name)), before);  // not written again
    EXPECT_FALSE(QDir(layout.partsDirectory(name)).exists());
}

TEST_F(RecordingArchive, RecoveryRemovesStrayTemporariesAndFinishedCleanUps) {
    QDir().mkpath(layout.partsDirectory(name));  // the journal was the last thing deleted
    const QByteArray done = PCMEncoder::wavHeader(2, 16000) + QByteArray("\x01\x02", 2);
    writeBytes(layout.filePath(name), done);
    writeBytes(layout.directory + QStringLiteral("/stray.tmp"), "x");
    archive.recoverLeftovers();
    EXPECT_EQ(readAll(layout.filePath(name)), done);
    EXPECT_FALSE(QFile::exists(layout.directory + QStringLiteral("/stray.tmp")));
    EXPECT_FALSE(QDir(layout.partsDirectory(name)).exists());
}

TEST_F(RecordingArchive, NamesOutsideTheArchiveCountAsMissing) {
    EXPECT_TRUE(archive.pathOf(QStringLiteral("../library.json")).isEmpty());
    EXPECT_TRUE(archive.pathOf(QStringLiteral(".archive.lock")).isEmpty());
    EXPECT_EQ(archive.pathOf(QStringLiteral("ui-playback-preview.wav")),
              layout.directory + QStringLiteral("/ui-playback-preview.wav"));
}

TEST_F(RecordingArchive, AFullBufferIsRecordedAsSilenceSoTheTimeLineHolds) {
    RecordingArchiveLayout tiny = layout;
    tiny.bufferSamples = 0;  // every append overflows
    ClassroomRecordingArchive small(tiny);
    auto writer = small.beginRecording();
    EXPECT_FALSE(writer->append(ramp(1000)));
    EXPECT_EQ(writer->problemKey(), QStringLiteral("capture.recordingOverflow"));
    const QStringList files = writer->finish();
    EXPECT_EQ(readAll(tiny.filePath(files[0])).mid(44), QByteArray(2000, '\0'));
}

}  // namespace
