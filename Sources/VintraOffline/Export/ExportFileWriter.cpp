#include "Export/ExportFileWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

QString reasonOf(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

ExportFileWriter::Failure failure(int error) {
    return ExportFileWriter::Failure{QString::fromLatin1(ExportFileWriter::kWriteFailedKey), reasonOf(error)};
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

void syncDirectory(const QByteArray& directory) {
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<ExportFileWriter::Failure> ExportFileWriter::write(const QString& path,
                                                                 const QByteArray& bytes) {
    const QFileInfo target(path);
    const QByteArray directory = QFile::encodeName(target.absolutePath());
    const QByteArray destination = QFile::encodeName(target.absoluteFilePath());
    const QByteArray temporary = QFile::encodeName(
        target.absolutePath() + QLatin1Char('/') + QLatin1Char('.') + target.fileName() + QLatin1Char('.') +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp"));

    // An existing document keeps its permissions; a new one gets the usual ones for user documents.
    mode_t mode = 0666;
    struct stat existing {};
    const bool replacing = ::stat(destination.constData(), &existing) == 0;
    if (replacing) mode = existing.st_mode & 07777;

    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failure(errno);
    auto abandon = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(error);
    };
    if (!writeAll(fd, bytes)) return abandon(errno);
    if (replacing && ::fchmod(fd, mode) != 0) return abandon(errno);
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(error);
    }
    if (::rename(temporary.constData(), destination.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return failure(error);
    }
    syncDirectory(directory);
    return std::nullopt;
}
