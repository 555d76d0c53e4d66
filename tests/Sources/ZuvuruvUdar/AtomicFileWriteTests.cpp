#include "ZuvuruvUdar/AtomicFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <system_error>

#include "FileInspection.h"
#include "ZuvuruvUdar/BoundedFileRead.h"

namespace {

// Fails one chosen call with EIO; the rest are the real calls.
class FailingCalls : public FileSystemCalls {
  public:
    enum class Step { none, write, fsync, close, rename };
    explicit FailingCalls(Step step) : step_(step) {}
    ssize_t write(int fd, const void* b, size_t n) const override {
        if (step_ == Step::write) return fail();
        return FileSystemCalls::write(fd, b, n > 3 ? 3 : n);  // short writes must be continued
    }
    int fsync(int fd) const override { return step_ == Step::fsync ? fail() : FileSystemCalls::fsync(fd); }
    int close(int fd) const override {
        if (step_ == Step::close) {
            FileSystemCalls::close(fd);
            return fail();
        }
        return FileSystemCalls::close(fd);
    }
    int rename(const char* a, const char* b) const override {
        return step_ == Step::rename ? fail() : FileSystemCalls::rename(a, b);
    }

  private:
    static int fail() {
        errno = EIO;
        return -1;
    }
    Step step_;
};

}  // namespace

TEST(AtomicFileWrite, ReplacesWithAnOwnerOnlyFileAndLeavesNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.json");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ::chmod(QFile::encodeName(path).constData(), 0644);

    const FailingCalls shortWrites(FailingCalls::Step::none);
    writeFileAtomically(path, "new content", shortWrites);
    EXPECT_EQ(contents(path), "new content");
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.json"});
}

TEST(AtomicFileWrite, AFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
    for (auto step : {FailingCalls::Step::write, FailingCalls::Step::fsync, FailingCalls::Step::close,
                      FailingCalls::Step::rename}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.json");
        writeFileAtomically(path, "old");
        try {
            writeFileAtomically(path, "new", FailingCalls(step));
            ADD_FAILURE() << "no error for step " << static_cast<int>(step);
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EIO);
        }
        EXPECT_EQ(contents(path), "old");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"data.json"});
    }
}

TEST(AtomicFileWrite, ReplacesASymbolicLinkNotItsTarget) {
    QTemporaryDir dir;
    const QString target = dir.filePath("target");
    writeFileAtomically(target, "target");
    ASSERT_EQ(::symlink("target", QFile::encodeName(dir.filePath("link")).constData()), 0);
    writeFileAtomically(dir.filePath("link"), "replaced");
    EXPECT_EQ(contents(target), "target");
    EXPECT_EQ(contents(dir.filePath("link")), "replaced");
    EXPECT_FALSE(QFileInfo(dir.filePath("link")).isSymLink());
}

TEST(AtomicFileWrite, MissingDirectoryIsAnError) {
    QTemporaryDir dir;
    EXPECT_THROW(writeFileAtomically(dir.filePath("missing/data.json"), "x"), std::system_error);
}

TEST(BoundedFileRead, ReadsUpToTheBoundAndRefusesMore) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f");
    writeFileAtomically(path, "12345");
    EXPECT_EQ(readFileBounded(path, 5), "12345");
    EXPECT_EQ(readFileBounded(path, 100), "12345");
    try {
        readFileBounded(path, 4);
        FAIL();
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EFBIG);
    }
    writeFileAtomically(path, "");
    EXPECT_EQ(readFileBounded(path, 0), "");
}

TEST(BoundedFileRead, AnEndlessFileStopsAtTheBound) {
    const int fd = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_THROW(readAllBounded(fd, 1 << 20, "/dev/zero"), std::system_error);
    ::close(fd);
}

TEST(BoundedFileRead, AnythingButARegularFileIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("library.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        int error;
    };
    const Case cases[] = {{fifo, EINVAL}, {"/dev/zero", EINVAL}, {dir.path(), EISDIR}};
    for (const Case& c : cases) {
        int error = 0;
        // Before, a FIFO blocked open(2) until some writer came.
        EXPECT_TRUE(finishesBesideFifo(fifo, [&] {
            try {
                readFileBounded(c.path, 1 << 20);
            } catch (const std::system_error& failure) {
                error = failure.code().value();
            }
        })) << c.path.toStdString();
        EXPECT_EQ(error, c.error) << c.path.toStdString();
    }
}

TEST(BoundedFileRead, NoFollowRefusesALink) {
    QTemporaryDir dir;
    writeFileAtomically(dir.filePath("target"), "x");
    ASSERT_EQ(::symlink("target", QFile::encodeName(dir.filePath("link")).constData()), 0);
    EXPECT_EQ(readFileBounded(dir.filePath("link"), 10, FollowLinks::yes), "x");
    EXPECT_THROW(readFileBounded(dir.filePath("link"), 10, FollowLinks::no), std::system_error);
    EXPECT_THROW(readFileBounded(dir.path(), 10), std::system_error);  // a directory cannot be read
}
