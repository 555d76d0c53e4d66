#include "App/SmokeTest/SnapshotDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "ZuvuruvUdar/FileSystemCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SnapshotDirectory {

namespace {

bool refuse(QTextStream& errors, const QString& path, const char* reason) {
    errors << "ui-smoke: snapshot directory " << path << " refused: " << reason << Qt::endl;
    return false;
}

// A name inside the directory itself, never a path leading out of it.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QStringLiteral(".") &&
           name != QStringLiteral("..") && !name.contains(QChar(0));
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        left -= written;
    }
    return true;
}

// A fresh hidden name beside the target, created exclusively so nothing planted there is opened.
int createTemporary(int directory, const QString& fileName, QByteArray& temporaryName) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporaryName = (QStringLiteral(".") + fileName + QStringLiteral(".") +
                         QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp"))
                            .toLocal8Bit();
        const int fd = ::openat(directory, temporaryName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

QString choose(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--snapshot-directory"));
    if (at < 0 || at + 1 >= arguments.size()) return QStringLiteral("/tmp/VintraOffline-Snapshots");
    return arguments.at(at + 1);
}

bool prepare(const QString& path, QTextStream& errors) {
    if (path.isEmpty()) return refuse(errors, path, "empty path");
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(local.constData(), &status) != 0) {
        if (errno != ENOENT) return refuse(errors, path, "cannot be examined");
        const QString parent = QFileInfo(QDir::cleanPath(path)).absolutePath();
        if (!QDir().mkpath(parent)) return refuse(errors, path, "its parent cannot be created");
        if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
            return refuse(errors, path, "cannot be created");
        if (::lstat(local.constData(), &status) != 0) return refuse(errors, path, "cannot be examined");
    }
    if (S_ISLNK(status.st_mode)) return refuse(errors, path, "is a symbolic link");
    if (!S_ISDIR(status.st_mode)) return refuse(errors, path, "is not a directory");
    if (status.st_uid != ::geteuid()) return refuse(errors, path, "belongs to another user");
    return true;
}

bool writeFile(const QString& directory, const QString& fileName, const QByteArray& bytes) {
    if (directory.isEmpty() || !isPlainFileName(fileName)) return false;
    const FileSystemCalls& calls = FileSystemCalls::system();
    UniqueFd folder(::open(QFile::encodeName(directory).constData(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                    calls);
    if (folder.get() < 0) return false;
    QByteArray temporaryName;
    UniqueFd file(createTemporary(folder.get(), fileName, temporaryName), calls);
    if (file.get() < 0) return false;
    const bool complete = writeAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.reset() == 0;
    // rename replaces whatever is at the name, a planted link included, without following it.
    if (!complete || ::renameat(folder.get(), temporaryName.constData(), folder.get(),
                                QFile::encodeName(fileName).constData()) != 0) {
        ::unlinkat(folder.get(), temporaryName.constData(), 0);
        return false;
    }
    // The new name itself survives a crash only once the directory is on disk too.
    ::fsync(folder.get());
    return true;
}

}  // namespace SnapshotDirectory
