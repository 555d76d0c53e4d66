#include "Export/ExportFileWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(ExportFileWriter, WritesAndReplacesKeepingPermissions) {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Week 3- A-B.docx"));
    ASSERT_FALSE(ExportFileWriter::write(path, "first").has_value());
    EXPECT_EQ(contents(path), "first");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_FALSE(ExportFileWriter::write(path, "second").has_value());
    EXPECT_EQ(contents(path), "second");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Week 3- A-B.docx"});
}

// A write that fails part-way (here: the file size limit, which holds even for root) must leave the old
// file as it was and no temporary file behind.
TEST(ExportFileWriter, FailedWriteKeepsTheOldFile) {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("notes.pdf"));
    ASSERT_FALSE(ExportFileWriter::write(path, "old contents").has_value());

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto failure = ExportFileWriter::write(path, QByteArray(1 << 20, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->key, QString::fromLatin1(ExportFileWriter::kWriteFailedKey));
    EXPECT_FALSE(failure->reason.isEmpty());
    EXPECT_EQ(contents(path), "old contents");
    EXPECT_EQ(QDir(directory.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});
}

TEST(ExportFileWriter, MissingDirectoryIsAnError) {
    QTemporaryDir directory;
    const auto failure = ExportFileWriter::write(directory.filePath(QStringLiteral("absent/notes.md")), "x");
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->reason.isEmpty());
}

}  // namespace
