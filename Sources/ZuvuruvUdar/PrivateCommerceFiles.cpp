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
#include "ZuvuruvUdar/MissingDirectories.h"
#include "ZuvuruvUdar/RegularFileOpen.h"

namespace {

[[noreturn]] void fail(const char* key) {
    throw CommerceError::message(L10n::t(QString::fromLatin1(key)));
}

QByteArray nativePath(const QString& path) {
    return QFile::encodeName(path);
}

}  // namespace

UniqueFd PrivateCommerceFiles::file(const QString& path, int flags, const FileSystemCalls& calls) {
    OpenedRegularFile opened = openRegularFile(path, flags | O_NOFOLLOW, fileMode, calls);
    if (opened.failure == OpenedRegularFile::Failure::open) fail("ui.681872f1bc7fdd09");
    if (opened.failure == OpenedRegularFile::Failure::notRegular ||
        (opened.status.st_mode & forbiddenFileBits) != 0) {
        opened.file.reset();
        fail("ui.f5f6ad34423acf4a");
    }
    return std::move(opened.file);
}

void PrivateCommerceFiles::directory(const QString& path, const FileSystemCalls& calls) {
    // Missing levels are made 0700; the checks below then look at the final path itself.
    createMissingDirectories(path, calls);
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
