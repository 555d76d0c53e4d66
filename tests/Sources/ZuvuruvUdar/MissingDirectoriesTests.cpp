#include "ZuvuruvUdar/MissingDirectories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <system_error>

#include "FileInspection.h"

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

TEST(MissingDirectories, CreatesMissingLevelsOwnerOnlyAndLeavesExistingOnesAlone) {
    QTemporaryDir dir;
    const QString open = dir.filePath("open");
    ASSERT_EQ(::mkdir(native(open).constData(), 0755), 0);
    ::chmod(native(open).constData(), 0755);

    createMissingDirectories(dir.filePath("open/a/b"));
    EXPECT_EQ(modeOf(open), 0755u);
    EXPECT_EQ(modeOf(dir.filePath("open/a")), 0700u);
    EXPECT_EQ(modeOf(dir.filePath("open/a/b")), 0700u);

    // A link to a directory is that directory, at the end of the path and within it.
    ASSERT_EQ(::symlink("open", native(dir.filePath("link")).constData()), 0);
    EXPECT_NO_THROW(createMissingDirectories(dir.filePath("link")));
    EXPECT_NO_THROW(createMissingDirectories(dir.filePath("link/c")));
    EXPECT_EQ(modeOf(dir.filePath("open/c")), 0700u);
    EXPECT_EQ(modeOf(open), 0755u);
    EXPECT_EQ(modeOf(dir.filePath("link")) & 0777, 0777u);  // the link itself untouched (lstat)
}

TEST(MissingDirectories, ALevelThatIsNoDirectoryFails) {
    QTemporaryDir dir;
    QFile(dir.filePath("plain")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink("missing", native(dir.filePath("dangling")).constData()), 0);
    for (const char* path : {"plain", "plain/below", "dangling"}) {
        try {
            createMissingDirectories(dir.filePath(path));
            ADD_FAILURE() << path;
        } catch (const std::system_error& error) {
            EXPECT_NE(std::string(error.what()).find("cannot create directory"), std::string::npos) << path;
        }
    }
}
