#include "ZuvuruvUdar/PrivateCommerceFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <system_error>

#include "FileInspection.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// CI runs as root, where permission bits stop nothing: the seam plays another user or fails one call.
class SeamCalls : public FileSystemCalls {
  public:
    std::function<uid_t()> euid;
    std::function<int(const char*, int)> openHook;  // returns -2 to fall through to the real call
    std::function<int()> fchmodHook;
    std::function<int()> renameHook;
    std::function<int()> fsyncHook;
    std::function<void(struct stat*)> fstatHook;  // edits what the real fstat reported

    uid_t geteuid() const override { return euid ? euid() : FileSystemCalls::geteuid(); }
    int open(const char* path, int flags, mode_t mode) const override {
        if (openHook) {
            const int result = openHook(path, flags);
            if (result != -2) return result;
        }
        return FileSystemCalls::open(path, flags, mode);
    }
    int fchmod(int fd, mode_t mode) const override {
        return fchmodHook ? fchmodHook() : FileSystemCalls::fchmod(fd, mode);
    }
    int rename(const char* a, const char* b) const override {
        return renameHook ? renameHook() : FileSystemCalls::rename(a, b);
    }
    int fsync(int fd) const override { return fsyncHook ? fsyncHook() : FileSystemCalls::fsync(fd); }
    int fstat(int fd, struct stat* status) const override {
        const int result = FileSystemCalls::fstat(fd, status);
        if (result == 0 && fstatHook) fstatHook(status);
        return result;
    }
};

int failWith(int error) {
    errno = error;
    return -1;
}

QByteArray path8(const QString& path) {
    return QFile::encodeName(path);
}

void makeFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const int fd = ::open(path8(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), bytes.size()), bytes.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

// Runs `operation` and returns the key of the CommerceError::message it throws ("" for no message error).
template <typename Operation>
QString messageKeyOf(Operation operation) {
    const char* keys[] = {"ui.681872f1bc7fdd09", "ui.f5f6ad34423acf4a", "ui.75ba9a15ca0bba37",
                          "ui.f7f20329ddb34464", "ui.8b8c9998aeb6a9d4", "ui.75ea2144736a1ff8"};
    try {
        operation();
    } catch (const CommerceError& error) {
        for (const char* key : keys) {
            if (error == CommerceError::message(L10n::t(QString::fromLatin1(key))))
                return QString::fromLatin1(key);
        }
        return QStringLiteral("<other CommerceError>");
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(PrivateCommerceFiles, FileCreatesOwnerOnlyAndRefusesLinksWideModesAndDirectories) {
    QTemporaryDir dir;
    const QString created = dir.filePath("created");
    {
        UniqueFd handle = PrivateCommerceFiles::file(created, O_WRONLY | O_CREAT | O_EXCL);
        EXPECT_TRUE(handle.valid());
    }
    EXPECT_EQ(modeOf(created), 0600u);

    makeFile(dir.filePath("wide"), "x", 0644);
    makeFile(dir.filePath("readonly"), "x", 0400);
    ASSERT_EQ(::symlink("created", path8(dir.filePath("link")).constData()), 0);

    struct Case {
        const char* name;
        int flags;
        const char* key;
    };
    const Case cases[] = {
        {"link", O_RDONLY, "ui.681872f1bc7fdd09"},  // the link's target is never opened
        {"missing", O_RDONLY, "ui.681872f1bc7fdd09"},
        {"created", O_WRONLY | O_CREAT | O_EXCL, "ui.681872f1bc7fdd09"},
        {"wide", O_RDONLY, "ui.f5f6ad34423acf4a"},  // refused, never repaired
        {".", O_RDONLY, "ui.f5f6ad34423acf4a"},     // a directory read-only opens, then is refused
        {".", O_WRONLY, "ui.681872f1bc7fdd09"},     // a directory cannot be opened for writing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::file(dir.filePath(c.name), c.flags); }), c.key)
            << c.name;
    }
    EXPECT_EQ(modeOf(dir.filePath("wide")), 0644u);
    EXPECT_TRUE(PrivateCommerceFiles::file(dir.filePath("readonly"), O_RDONLY).valid());
}

TEST(PrivateCommerceFiles, AFifoInTheFilesPlaceIsRefusedWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("cache.json");
    ASSERT_EQ(::mkfifo(path8(fifo).constData(), 0600), 0);
    for (const int flags : {O_RDONLY, O_RDWR}) {
        QString key;
        EXPECT_TRUE(finishesBesideFifo(fifo, [&] {
            key = messageKeyOf([&] { PrivateCommerceFiles::file(fifo, flags); });
        }));
        EXPECT_EQ(key, "ui.f5f6ad34423acf4a") << flags;
    }
    EXPECT_TRUE(finishesBesideFifo(fifo, [&] {
        EXPECT_ANY_THROW(PrivateCommerceFiles::read(fifo, 100));
    }));
    // A file opened for writing behaves as without O_NONBLOCK afterwards.
    const QString plain = dir.filePath("plain");
    UniqueFd handle = PrivateCommerceFiles::file(plain, O_WRONLY | O_CREAT | O_EXCL);
    EXPECT_EQ(::fcntl(handle.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(PrivateCommerceFiles, DirectoryCreatesNestedLevelsAndTightensAnOwnedDirectory) {
    QTemporaryDir dir;
    const QString nested = dir.filePath("a/b/c");
    PrivateCommerceFiles::directory(nested);
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(dir.filePath("a")), 0700u);

    const QString loose = dir.filePath("loose");
    ASSERT_EQ(::mkdir(path8(loose).constData(), 0755), 0);
    ::chmod(path8(loose).constData(), 0755);
    PrivateCommerceFiles::directory(loose);
    EXPECT_EQ(modeOf(loose), 0700u);
}

TEST(PrivateCommerceFiles, DirectoryRefusesLinksOtherOwnersAndFailedRepairs) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    PrivateCommerceFiles::directory(real);
    ASSERT_EQ(::symlink("real", path8(dir.filePath("link")).constData()), 0);
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::directory(dir.filePath("link")); }),
              "ui.75ba9a15ca0bba37");

    SeamCalls stranger;
    stranger.euid = [] { return static_cast<uid_t>(::geteuid() + 4242); };
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::directory(real, stranger); }), "ui.75ba9a15ca0bba37");

    const QString loose = dir.filePath("loose");
    ASSERT_EQ(::mkdir(path8(loose).constData(), 0700), 0);
    ::chmod(path8(loose).constData(), 0750);
    SeamCalls cannotOpen;
    cannotOpen.openHook = [](const char*, int flags) {
        return (flags & O_DIRECTORY) ? failWith(EACCES) : -2;
    };
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::directory(loose, cannotOpen); }),
              "ui.f7f20329ddb34464");
    SeamCalls cannotChmod;
    cannotChmod.fchmodHook = [] { return failWith(EPERM); };
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::directory(loose, cannotChmod); }),
              "ui.8b8c9998aeb6a9d4");
    EXPECT_EQ(modeOf(loose), 0750u);

    // The directory opened for the repair must be the one looked at: another inode or device means the
    // path was swapped in between, and nothing is changed.
    const std::function<void(struct stat*)> swaps[] = {[](struct stat* s) { s->st_ino += 1; },
                                                       [](struct stat* s) { s->st_dev += 1; }};
    for (const auto& swap : swaps) {
        SeamCalls swapped;
        swapped.fstatHook = swap;
        EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::directory(loose, swapped); }),
                  "ui.8b8c9998aeb6a9d4");
        EXPECT_EQ(modeOf(loose), 0750u);
    }

    makeFile(dir.filePath("plain"), "x", 0600);
    EXPECT_THROW(PrivateCommerceFiles::directory(dir.filePath("plain")), std::system_error);
    EXPECT_THROW(PrivateCommerceFiles::directory(dir.filePath("plain/below")), std::system_error);
}

TEST(PrivateCommerceFiles, ReadIsBounded) {
    QTemporaryDir dir;
    makeFile(dir.filePath("five"), "12345", 0600);
    makeFile(dir.filePath("empty"), "", 0600);
    makeFile(dir.filePath("wide"), "12345", 0640);
    EXPECT_EQ(PrivateCommerceFiles::read(dir.filePath("five"), 5), "12345");
    EXPECT_EQ(PrivateCommerceFiles::read(dir.filePath("empty"), 0), "");
    try {
        PrivateCommerceFiles::read(dir.filePath("five"), 4);
        FAIL();
    } catch (const CommerceError& error) {
        EXPECT_EQ(error, CommerceError::invalidResponse());
    }
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::read(dir.filePath("wide"), 10); }),
              "ui.f5f6ad34423acf4a");
}

TEST(PrivateCommerceFiles, AtomicReplacesWithMode0600AndCreatesTheParent) {
    QTemporaryDir dir;
    const QString target = dir.filePath("store/cache.json");
    PrivateCommerceFiles::atomic("first", target);
    EXPECT_EQ(modeOf(dir.filePath("store")), 0700u);
    ::chmod(path8(target).constData(), 0644);
    PrivateCommerceFiles::atomic("second", target);
    EXPECT_EQ(contents(target), "second");
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(QDir(dir.filePath("store")).entryList(QDir::Files), QStringList{"cache.json"});
}

TEST(PrivateCommerceFiles, AtomicFailuresKeepTheOldFileAndLeaveNoTemporary) {
    QTemporaryDir dir;
    const QString target = dir.filePath("cache.json");
    PrivateCommerceFiles::atomic("old", target);

    SeamCalls renameFails;
    renameFails.renameHook = [] { return failWith(EXDEV); };
    EXPECT_EQ(messageKeyOf([&] { PrivateCommerceFiles::atomic("new", target, renameFails); }),
              "ui.75ea2144736a1ff8");

    SeamCalls syncFails;
    syncFails.fsyncHook = [] { return failWith(EIO); };
    EXPECT_THROW(PrivateCommerceFiles::atomic("new", target, syncFails), std::system_error);

    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"cache.json"});
}

TEST(PrivateCommerceFiles, AtomicReplacesALinkAtTheDestinationNotItsTarget) {
    QTemporaryDir dir;
    PrivateCommerceFiles::atomic("target", dir.filePath("target"));
    ASSERT_EQ(::symlink("target", path8(dir.filePath("link")).constData()), 0);
    PrivateCommerceFiles::atomic("new", dir.filePath("link"));
    EXPECT_EQ(contents(dir.filePath("target")), "target");
    EXPECT_FALSE(QFileInfo(dir.filePath("link")).isSymLink());
}
