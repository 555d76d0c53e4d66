#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <vector>

#include "Capture/SegmentStore.h"
#include "ZuvuruvUdar/PCMEncoder.h"

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class SegmentStoreTest : public ::testing::Test {
  protected:
    QTemporaryDir temp;
    SegmentStore store{temp.path()};
    const std::vector<float> samples{0.5f, -0.25f, 0.0f};
};

TEST_F(SegmentStoreTest, WritesAnOwnerOnlyWavNamedByTheUtterance) {
    const QUuid id = QUuid::fromString(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"));
    const QString name = store.writeSegment(id, samples);
    EXPECT_EQ(name, QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav"));
    const QString path = temp.path() + QStringLiteral("/Segments/") + name;
    EXPECT_EQ(modeOf(temp.path() + QStringLiteral("/Segments")), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(store.readSegment(name, 1 << 20), PCMEncoder::wav(samples, 16000));
    EXPECT_TRUE(
        QDir(temp.path() + QStringLiteral("/Segments")).entryList({QStringLiteral("*.tmp")}).isEmpty());

    store.deleteSegment(name);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(store.readSegment(name, 1 << 20).has_value());
    store.deleteSegment(name);  // a missing file is not an error
}

TEST_F(SegmentStoreTest, ReadsAreBoundedAndRefuseLinks) {
    const QString name = store.writeSegment(QUuid::createUuid(), samples);
    EXPECT_FALSE(store.readSegment(name, 10).has_value());

    const QString target = temp.path() + QStringLiteral("/library.json");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    const QString linkName =
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(store.pathOf(linkName)).constData()),
              0);
    EXPECT_FALSE(store.readSegment(linkName, 1 << 20).has_value());
}

TEST_F(SegmentStoreTest, NamesOfAnotherFormNeverReachAFile) {
    store.writeSegment(QUuid::createUuid(), samples);
    const QString library = temp.path() + QStringLiteral("/library.json");
    QFile f(library);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    f.close();
    for (const char* bad :
         {"../library.json", "library.json", "..", "", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f.wav"}) {
        const QString name = QString::fromUtf8(bad);
        EXPECT_TRUE(store.pathOf(name).isEmpty()) << bad;
        EXPECT_FALSE(store.readSegment(name, 1 << 20).has_value()) << bad;
        store.deleteSegment(name);
    }
    EXPECT_TRUE(QFile::exists(library));
}

}  // namespace
