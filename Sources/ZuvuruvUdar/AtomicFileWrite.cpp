#include "ZuvuruvUdar/AtomicFileWrite.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/CanonicalUuid.h"

namespace {

[[noreturn]] void throwErrno(int error, const char* step, const QString& path) {
    throw std::system_error(error, std::generic_category(),
                            std::string(step) + " " + QFile::encodeName(path).toStdString());
}

QString parentDirectory(const QString& path) {
    return QFileInfo(path).absolutePath();
}

}  // namespace

QString temporaryPathBeside(const QString& path) {
    return parentDirectory(path) + QLatin1Char('/') + canonicalUuidText(freshUuid()) + QStringLiteral(".tmp");
}

bool isTemporaryFileName(QStringView name) {
    static const QLatin1String suffix(".tmp");
    if (!name.endsWith(suffix)) return false;
    const QStringView stem = name.chopped(suffix.size());
    const std::optional<QUuid> uuid = parseCanonicalUuid(stem);
    return uuid && stem == canonicalUuidText(*uuid);
}

void removeTemporaryLeftovers(const QString& directory, const FileSystemCalls& calls) {
    const QStringList names = QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isTemporaryFileName(name)) continue;
        const QByteArray path = QFile::encodeName(QDir(directory).filePath(name));
        struct stat status {};
        if (calls.lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        (void)calls.unlink(path.constData());
    }
}

void writeAllBytes(int fd, const QByteArray& bytes, const QString& pathForMessages,
                   const FileSystemCalls& calls) {
    const char* data = bytes.constData();
    size_t remaining = static_cast<size_t>(bytes.size());
    while (remaining > 0) {
        const ssize_t written = calls.write(fd, data, remaining);
        if (written < 0) {
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot write", pathForMessages);
        }
        if (written == 0) throwErrno(EIO, "cannot write", pathForMessages);
        data += written;
        remaining -= static_cast<size_t>(written);
    }
}

void syncDirectory(const QString& directoryPath, const FileSystemCalls& calls) {
    const int fd =
        calls.open(QFile::encodeName(directoryPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return;
    UniqueFd directory(fd, calls);
    (void)calls.fsync(directory.get());
}

void writeFileAtomically(const QString& path, const QByteArray& bytes, const FileSystemCalls& calls) {
    const QString temporary = temporaryPathBeside(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const int fd =
        calls.open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno(errno, "cannot create", temporary);
    UniqueFd file(fd, calls);
    try {
        writeAllBytes(file.get(), bytes, temporary, calls);
        if (calls.fsync(file.get()) != 0) throwErrno(errno, "cannot sync", temporary);
        if (file.reset() != 0) throwErrno(errno, "cannot close", temporary);
        if (calls.rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
            throwErrno(errno, "cannot move into place", path);
        }
    } catch (...) {
        file.reset();
        (void)calls.unlink(temporaryName.constData());
        throw;
    }
    syncDirectory(parentDirectory(path), calls);
}
