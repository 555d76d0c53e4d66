// ctest-label: capture
// Compressed files through the platform's decoder, made with sox at test time: a lossless file comes
// back sample for sample as mono blocks of the asked length; a damaged or foreign file fails with the
// import's text instead of hanging or returning half a file as if whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include "Platform/CaptureError.h"
#include "Platform/DecodedAudioReader.h"

namespace {

constexpr int kRate = 44100;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "DecodedAudioReaderTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// 3 s of a stereo tone as raw 16-bit PCM: left the tone, right its half; the mono mean is 3/4 of it.
QByteArray stereoTone(int frames) {
    QByteArray raw;
    for (int i = 0; i < frames; ++i) {
        const auto left = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * i / kRate)));
        const auto right = static_cast<int16_t>(left / 2);
        raw.append(reinterpret_cast<const char*>(&left), 2);
        raw.append(reinterpret_cast<const char*>(&right), 2);
    }
    return raw;
}

QString encode(const QTemporaryDir& temp, const QByteArray& raw, const char* extension) {
    const QString rawPath = temp.filePath(QStringLiteral("tone.raw"));
    QFile file(rawPath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(raw);
    file.close();
    const QString path = temp.filePath(QStringLiteral("tone.") + QLatin1String(extension));
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                      QString::number(kRate), QStringLiteral("-e"), QStringLiteral("signed"),
                                      QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                      QStringLiteral("2"), rawPath, path});
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
}

TEST(DecodedAudioReader, ALosslessFileComesBackSampleForSampleInBlocksOfTheAskedLength) {
    application();
    QTemporaryDir temp;
    const int frames = 3 * kRate + 123;
    const QByteArray raw = stereoTone(frames);
    DecodedAudioReader reader(encode(temp, raw, "flac"));
    std::vector<float> all;
    int blocks = 0;
    for (bool finished = false; !finished; ++blocks) {
        ASSERT_LT(blocks, 100);
        DecodedAudioReader::Block block = reader.next(1.0);
        finished = block.finished;
        if (block.mono.empty()) continue;
        EXPECT_EQ(block.sampleRate, static_cast<uint32_t>(kRate));
        if (!finished) EXPECT_GE(block.mono.size(), static_cast<size_t>(kRate));
        EXPECT_LT(block.mono.size(), static_cast<size_t>(2 * kRate));  // about the asked second, not the file
        all.insert(all.end(), block.mono.begin(), block.mono.end());
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(frames));
    const auto* pcm = reinterpret_cast<const int16_t*>(raw.constData());
    for (int i = 0; i < frames; ++i)
        ASSERT_NEAR(all[static_cast<size_t>(i)], (pcm[2 * i] + pcm[2 * i + 1]) / 2.0 / 32768.0, 1e-4) << i;
}

TEST(DecodedAudioReader, ADamagedOrForeignFileFailsWithTheImportText) {
    application();
    QTemporaryDir temp;
    QByteArray damaged;
    {
        QFile flac(encode(temp, stereoTone(kRate), "flac"));
        ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
        damaged = flac.read(64) + QByteArray(8000, '\x5a');  // the stream header, then nothing like frames
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    for (const Case& c : {Case{"damaged.flac", damaged}, Case{"notes.txt", QByteArray("lecture notes, not audio")},
                          Case{"empty.ogg", QByteArray()}}) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        DecodedAudioReader reader(path, std::chrono::seconds(20));
        try {
            for (int i = 0; i < 100; ++i) {
                const DecodedAudioReader::Block block = reader.next(1.0);
                ASSERT_FALSE(block.finished && !block.mono.empty()) << "decoded audio from a file that has none";
                if (block.finished) FAIL() << "ended as if the file were whole";
            }
            FAIL() << "no end";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.key(), QStringLiteral("capture.invalidAudio"));
        }
    }
}

// Everything the reader gives until it ends; `endedEarly` of the last block.
struct Drained {
    std::vector<float> mono;
    bool endedEarly = false;
};
Drained drain(DecodedAudioReader& reader) {
    Drained out;
    for (int blocks = 0; blocks < 100; ++blocks) {
        const DecodedAudioReader::Block block = reader.next(1.0);
        out.mono.insert(out.mono.end(), block.mono.begin(), block.mono.end());
        if (block.finished) {
            out.endedEarly = block.endedEarly;
            return out;
        }
    }
    ADD_FAILURE() << "no end";
    return out;
}

TEST(DecodedAudioReader, ARelativePathIsTheFileInTheWorkingFolder) {
    application();
    QTemporaryDir temp;
    const int frames = kRate / 2;
    const QString path = encode(temp, stereoTone(frames), "flac");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    try {
        DecodedAudioReader reader(QFileInfo(path).fileName());
        const Drained all = drain(reader);
        EXPECT_EQ(all.mono.size(), static_cast<size_t>(frames));
        EXPECT_FALSE(all.endedEarly);
    } catch (const CaptureError& error) {
        ADD_FAILURE() << error.key().toStdString();
    }
    QDir::setCurrent(before);
}

// A FIFO would hold the decoder in open() until a writer came, and the import (and quitting) with it.
TEST(DecodedAudioReader, WhatIsNotARegularFileIsRefusedAtOnce) {
    application();
    QTemporaryDir temp;
    const QString fifo = temp.filePath(QStringLiteral("lecture.flac"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, temp.path(), temp.filePath(QStringLiteral("missing.flac"))}) {
        SCOPED_TRACE(path.toStdString());
        try {
            DecodedAudioReader reader(path, std::chrono::seconds(1));
            reader.next(1.0);
            ADD_FAILURE() << "accepted";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.key(), QStringLiteral("capture.invalidAudio"));
        }
    }
}

// A file cut short, or damaged after its first part, gives the audio before the damage and says that it
// ended before the length its header states; a whole file does not.
TEST(DecodedAudioReader, AFileThatEndsBeforeItsStatedLengthKeepsItsStartAndSaysSo) {
    application();
    QTemporaryDir temp;
    const int frames = 6 * kRate;
    QByteArray whole;
    {
        QFile flac(encode(temp, stereoTone(frames), "flac"));
        ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
        whole = flac.readAll();
    }
    const qsizetype half = whole.size() / 2;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool endsEarly;
    };
    const Case cases[] = {
        {"whole.flac", whole, false},
        {"half.flac", whole.left(half), true},
        {"damaged.flac", whole.left(half) + QByteArray(whole.size() - half, '\x5a'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = temp.filePath(QLatin1String(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        DecodedAudioReader reader(path, std::chrono::seconds(20));
        try {
            const Drained all = drain(reader);
            EXPECT_EQ(all.endedEarly, c.endsEarly);
            if (c.endsEarly) {
                // About the first half: what came before the cut, not a block less.
                EXPECT_GT(all.mono.size(), static_cast<size_t>(frames) * 4 / 10);
                EXPECT_LT(all.mono.size(), static_cast<size_t>(frames) * 6 / 10);
            } else {
                EXPECT_EQ(all.mono.size(), static_cast<size_t>(frames));
            }
        } catch (const CaptureError& error) {
            ADD_FAILURE() << error.key().toStdString();
        }
    }
}

}  // namespace
