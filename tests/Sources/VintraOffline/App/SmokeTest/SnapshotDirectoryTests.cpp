// Where the walk's snapshots go, and the writes into that folder that neither follow nor leave anything.
#include "App/SmokeTest/SnapshotDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include "SmokeTestSupport.h"

namespace {

TEST(SnapshotDirectoryChoice, TheValueAfterTheFirstOptionElseTheDefault) {
    const QString fallback = QStringLiteral("/tmp/VintraOffline-Snapshots");
    const struct {
        QStringList arguments;
        QString expected;
    } cases[] = {
        {{"VintraOffline", "--ui-smoke-test"}, fallback},
        {{"VintraOffline", "--ui-smoke-test", "--snapshot-directory"}, fallback},
        {{"VintraOffline", "--snapshot-directory", "/a", "--snapshot-directory", "/b"}, "/a"},
        {{"VintraOffline", "--snapshot-directory", "--x", "--ui-smoke-test"}, "--x"},
        {{"VintraOffline", "--snapshot-directory", "relative/shots"}, "relative/shots"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotDirectory::choose(c.arguments), c.expected) << c.arguments.join(' ').toStdString();
    }
}

struct Preparing : ::testing::Test {
    QTemporaryDir temporary;
    QString errors;
    QTextStream stream{&errors};
    QString path(const QString& name) const { return temporary.filePath(name); }
    bool prepare(const QString& target) {
        errors.clear();
        return SnapshotDirectory::prepare(target, stream);
    }
};

TEST_F(Preparing, AMissingFolderIsCreatedForThisUserAloneAndAnExistingOneIsKept) {
    const QString shots = path("deeper/shots");
    ASSERT_TRUE(prepare(shots)) << errors.toStdString();
    EXPECT_EQ(permissionsOf(shots), 0700u);
    EXPECT_TRUE(errors.isEmpty());
    writeFileDirectly(shots + "/kept.png", "x");
    EXPECT_TRUE(prepare(shots));
    EXPECT_TRUE(QFile::exists(shots + "/kept.png"));
}

TEST_F(Preparing, ALinkAFileOrAnotherUsersFolderIsRefusedWithOneLine) {
    ASSERT_TRUE(QDir().mkpath(path("real")));
    ASSERT_TRUE(QFile::link(path("real"), path("link")));
    writeFileDirectly(path("file"), "x");
    // Another user's folder: as root one can be made; otherwise the root folder is one.
    QString foreign = QStringLiteral("/");
    if (::geteuid() == 0) {
        ASSERT_TRUE(QDir().mkpath(path("foreign")));
        ASSERT_EQ(::chown(QFile::encodeName(path("foreign")).constData(), 65534, 65534), 0);
        foreign = path("foreign");
    }
    const struct {
        QString target;
        const char* reason;
    } cases[] = {{path("link"), "symbolic link"}, {path("file"), "not a directory"},
                 {foreign, "another user"}, {QString(), "empty"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(prepare(c.target)) << c.target.toStdString();
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
        EXPECT_TRUE(errors.contains(c.reason)) << errors.toStdString();
    }
    EXPECT_TRUE(entriesOf(path("real")).isEmpty()) << "nothing made through the link";
}

struct Writing : ::testing::Test {
    QTemporaryDir temporary;
    QString dir() const { return temporary.path(); }
    QString path(const QString& name) const { return temporary.filePath(name); }
};

TEST_F(Writing, TheFileIsWhollyWrittenForThisUserAloneAndASecondWriteReplacesIt) {
    ASSERT_TRUE(SnapshotDirectory::writeFile(dir(), "live.png", pngBytes(Qt::red)));
    EXPECT_EQ(readFile(path("live.png")), pngBytes(Qt::red));
    EXPECT_EQ(permissionsOf(path("live.png")), 0600u);
    ASSERT_TRUE(SnapshotDirectory::writeFile(dir(), "live.png", pngBytes(Qt::blue)));
    EXPECT_EQ(readFile(path("live.png")), pngBytes(Qt::blue));
    EXPECT_EQ(entriesOf(dir()), QStringList{"live.png"}) << "no temporary file left";
}

TEST_F(Writing, ALinkPlantedAtTheNameIsReplacedAndItsTargetUntouched) {
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath("precious.txt");
    writeFileDirectly(target, "keep me");
    ASSERT_TRUE(QFile::link(target, path("live.png")));
    ASSERT_TRUE(SnapshotDirectory::writeFile(dir(), "live.png", pngBytes()));
    EXPECT_FALSE(isSymlink(path("live.png")));
    EXPECT_EQ(readFile(path("live.png")), pngBytes());
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    EXPECT_EQ(entriesOf(dir()), QStringList{"live.png"});
}

TEST_F(Writing, BadNamesAndFoldersWriteNothingAnywhere) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), path("linked")));
    ASSERT_TRUE(QDir().mkpath(path("occupied.png")));
    const struct {
        QString directory;
        QString name;
    } cases[] = {{dir(), ""},          {dir(), "."},         {dir(), ".."},
                 {dir(), "../up.png"}, {dir(), "a/b.png"},   {path("missing"), "live.png"},
                 {QString(), "live.png"}, {path("linked"), "live.png"}, {dir(), "occupied.png"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(SnapshotDirectory::writeFile(c.directory, c.name, pngBytes()))
            << c.directory.toStdString() << " / " << c.name.toStdString();
    }
    EXPECT_EQ(entriesOf(dir()), (QStringList{"linked", "occupied.png"}));
    EXPECT_TRUE(entriesOf(elsewhere.path()).isEmpty()) << "nothing written through a linked folder";
    EXPECT_TRUE(entriesOf(path("occupied.png")).isEmpty());
}

}  // namespace
