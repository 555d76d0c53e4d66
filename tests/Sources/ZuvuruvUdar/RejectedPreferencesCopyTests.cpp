// ctest-label: core
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/RejectedPreferencesCopy.h"

namespace {

QStringList rejectedCopies(const QString& directory) {
    return QDir(directory).entryList({QStringLiteral("preferences.rejected-*.json")}, QDir::Files);
}

// Every open for writing fails, as a full disk would make it.
class FailingOpen : public FileSystemCalls {
  public:
    int open(const char* path, int flags, mode_t mode) const override {
        if (flags & (O_WRONLY | O_RDWR)) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystemCalls::open(path, flags, mode);
    }
};

}  // namespace

TEST(RejectedPreferencesCopyTest, KeepsTheBytesOnceOwnerOnly) {
    QTemporaryDir data;
    const QByteArray bytes("{\"audioSource\": \"Microphone\", \x01 broken", 37);
    RejectedPreferencesCopy copy(bytes);
    ASSERT_TRUE(copy.isPending());

    const std::optional<QString> path = copy.keepAside(data.path());
    ASSERT_TRUE(path.has_value());
    const QString name = QFileInfo(*path).fileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("preferences.rejected-")) &&
                name.endsWith(QStringLiteral(".json")));
    const QString uuid = name.mid(21, 36);
    EXPECT_TRUE(parseCanonicalUuid(uuid).has_value());
    EXPECT_EQ(uuid, uuid.toUpper());

    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(path->toLocal8Bit().constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    EXPECT_FALSE(copy.isPending());
    EXPECT_EQ(copy.keepAside(data.path()), std::nullopt);
    EXPECT_EQ(rejectedCopies(data.path()).size(), 1);
}

TEST(RejectedPreferencesCopyTest, NothingRejectedWritesNothing) {
    QTemporaryDir data;
    RejectedPreferencesCopy nothing;
    EXPECT_FALSE(nothing.isPending());
    EXPECT_EQ(nothing.keepAside(data.path()), std::nullopt);
    EXPECT_TRUE(QDir(data.path()).isEmpty());
}

TEST(RejectedPreferencesCopyTest, AFailedWriteStaysPendingAndLeavesNothing) {
    QTemporaryDir data;
    RejectedPreferencesCopy copy(QByteArray("not json"));
    EXPECT_THROW(copy.keepAside(data.path(), FailingOpen()), std::system_error);
    EXPECT_TRUE(copy.isPending());
    EXPECT_TRUE(QDir(data.path()).isEmpty());
    EXPECT_TRUE(copy.keepAside(data.path()).has_value());
    EXPECT_EQ(rejectedCopies(data.path()).size(), 1);
}
