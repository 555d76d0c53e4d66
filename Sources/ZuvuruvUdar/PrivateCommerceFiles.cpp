#include "ZuvuruvUdar/PrivateCommerceFiles.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

[[noreturn]] void fail(const char* key) {
    throw CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

// mkdir -p with 0700 for every level it creates; an existing directory (or a link to one) is fine here,
// the owner and type checks that follow look at the final path itself.
void createDirectories(const QString& path, const FileSystemCalls& calls) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += u'/' + part;
        const QByteArray name = nativePath(current);
        if (calls.mkdir(name.constData(), PrivateCommerceFiles::directoryMode) == 0) continue;
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
        throw std::system_error(error, std::generic_category(),
                                "cannot create directory " + name.toStdString());
    }
}

}  // namespace

UniqueFd PrivateCommerceFiles::file(const QString& path, int flags, const FileSystemCalls& calls) {
    const int fd = calls.open(nativePath(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, fileMode);
    if (fd < 0) fail("ui.681872f1bc7fdd09");
    UniqueFd handle(fd, calls);
    struct stat status {};
    if (calls.fstat(handle.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & forbiddenFileBits) != 0) {
        handle.reset();
        fail("ui.f5f6ad34423acf4a");
    }
    return handle;
}

void PrivateCommerceFiles::directory(const QString& path, const FileSystemCalls& calls) {
    createDirectories(path, calls);
    const QByteArray name = nativePath(path);
    struct stat seen {};
    if (calls.lstat(name.constData(), &seen) != 0 || !S_ISDIR(seen.st_mode) ||
        seen.st_uid != calls.geteuid()) {
        fail("ui.75ba9a15ca0bba37");
    }
    if ((seen.st_mode & 0777) == directoryMode) return;

    const int fd = calls.open(name.constData(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) fail("ui.f7f20329ddb34464");
    UniqueFd directory(fd, calls);
    struct stat opened {};
    const bool repaired = calls.fstat(directory.get(), &opened) == 0 && opened.st_uid == calls.geteuid() &&
                          opened.st_ino == seen.st_ino && opened.st_dev == seen.st_dev &&
                          calls.fchmod(directory.get(), directoryMode) == 0 &&
                          calls.fstat(directory.get(), &opened) == 0 &&
                          (opened.st_mode & 0777) == directoryMode;
    if (!repaired) fail("ui.8b8c9998aeb6a9d4");
}

QByteArray PrivateCommerceFiles::read(const QString& path, qint64 maximum, const FileSystemCalls& calls) {
    UniqueFd handle = file(path, O_RDONLY, calls);
    try {
        return readAllBounded(handle.get(), maximum, path, calls);
    } catch (const std::system_error& error) {
        if (error.code().value() == EFBIG) throw CommerceError::invalidResponse();
        throw;
    }
}

void PrivateCommerceFiles::atomic(const QByteArray& bytes, const QString& path,
                                  const FileSystemCalls& calls) {
    const QString parent = QFileInfo(path).absolutePath();
    directory(parent, calls);
    const QString temporary = temporaryPathBeside(path);
    const QByteArray temporaryName = nativePath(temporary);
    try {
        UniqueFd handle = file(temporary, O_WRONLY | O_CREAT | O_EXCL, calls);
        writeAllBytes(handle.get(), bytes, temporary, calls);
        if (calls.fsync(handle.get()) != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot sync " + temporaryName.toStdString());
        }
        if (handle.reset() != 0) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot close " + temporaryName.toStdString());
        }
        if (calls.rename(temporaryName.constData(), nativePath(path).constData()) != 0)
            fail("ui.75ea2144736a1ff8");
    } catch (...) {
        (void)calls.unlink(temporaryName.constData());
        throw;
    }
    syncDirectory(parent, calls);
}
