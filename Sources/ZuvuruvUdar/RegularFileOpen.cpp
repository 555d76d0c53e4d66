#include "ZuvuruvUdar/RegularFileOpen.h"

#include <fcntl.h>

#include <QFile>

#include <cerrno>

OpenedRegularFile openRegularFile(const QString& path, int flags, mode_t mode, const FileSystemCalls& calls) {
    OpenedRegularFile opened;
    const int fd = calls.open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        opened.failure = OpenedRegularFile::Failure::open;
        opened.error = errno;
        return opened;
    }
    UniqueFd file(fd, calls);
    if (calls.fstat(file.get(), &opened.status) != 0) {
        opened.failure = OpenedRegularFile::Failure::open;
        opened.error = errno;
        return opened;
    }
    if (!S_ISREG(opened.status.st_mode)) {
        opened.failure = OpenedRegularFile::Failure::notRegular;
        opened.error = S_ISDIR(opened.status.st_mode) ? EISDIR : EINVAL;
        return opened;
    }
    const int statusFlags = ::fcntl(file.get(), F_GETFL);
    if (statusFlags < 0 || ::fcntl(file.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
        opened.failure = OpenedRegularFile::Failure::open;
        opened.error = errno;
        return opened;
    }
    opened.file = std::move(file);
    return opened;
}
