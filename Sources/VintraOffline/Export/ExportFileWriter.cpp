#include "Export/ExportFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/FileSystemCalls.h"

// The core's writeFileAtomically always makes an owner-only file; an exported document is the user's own
// and keeps the permissions of the file it replaces (or the usual ones under the umask when new), so the
// sequence is spelled out here over the core's write loop, descriptor ownership and directory sync.

namespace {

ExportFileWriter::Failure failure(int error) {
    return ExportFileWriter::Failure{QString::fromLatin1(ExportFileWriter::kWriteFailedKey),
                                     QString::fromLocal8Bit(std::strerror(error))};
}

// Hidden, so that a file manager open on the destination folder does not show the temporary file.
QByteArray temporaryNameFor(const QFileInfo& target) {
    return QFile::encodeName(target.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + target.fileName() +
                             QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                             QStringLiteral(".tmp"));
}

// Writes the bytes, gives the file the kept permissions, syncs and closes it: 0, or the errno that failed.
int completeTemporary(UniqueFd& file, const QByteArray& temporary, const QByteArray& bytes,
                      std::optional<mode_t> keepMode, const FileSystemCalls& calls) {
    try {
        writeAllBytes(file.get(), bytes, QFile::decodeName(temporary), calls);
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    if (keepMode && calls.fchmod(file.get(), *keepMode) != 0) return errno;
    if (calls.fsync(file.get()) != 0) return errno;
    if (file.reset() != 0) return errno;
    return 0;
}

}  // namespace

std::optional<ExportFileWriter::Failure> ExportFileWriter::write(const QString& path,
                                                                 const QByteArray& bytes) {
    const FileSystemCalls& calls = FileSystemCalls::system();
    const QFileInfo target(path);
    const QByteArray destination = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temporary = temporaryNameFor(target);

    // An existing document keeps its permissions; a new one gets the usual ones for user documents.
    std::optional<mode_t> keepMode;
    struct stat existing {};
    if (::stat(destination.constData(), &existing) == 0) keepMode = existing.st_mode & 07777;

    const int fd =
        calls.open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failure(errno);
    UniqueFd file(fd, calls);
    int error = completeTemporary(file, temporary, bytes, keepMode, calls);
    if (error == 0 && calls.rename(temporary.constData(), destination.constData()) != 0) error = errno;
    if (error != 0) {
        file.reset();
        (void)calls.unlink(temporary.constData());
        return failure(error);
    }
    syncDirectory(target.absolutePath(), calls);
    return std::nullopt;
}
