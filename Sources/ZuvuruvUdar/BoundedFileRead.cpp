#include "ZuvuruvUdar/BoundedFileRead.h"

#include <fcntl.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "ZuvuruvUdar/RegularFileOpen.h"

namespace {

[[noreturn]] void throwErrno(int error, const char* step, const QString& path) {
    throw std::system_error(error, std::generic_category(),
                            std::string(step) + " " + QFile::encodeName(path).toStdString());
}

}  // namespace

QByteArray readAllBounded(int fd, qint64 maximum, const QString& pathForMessages,
                          const FileSystemCalls& calls) {
    if (maximum < 0) maximum = 0;
    const qint64 limit = maximum + 1;  // one byte more than allowed tells an oversized file apart
    QByteArray content;
    constexpr qint64 chunk = 64 * 1024;
    while (content.size() < limit) {
        const qint64 want = std::min(chunk, limit - content.size());
        const qsizetype before = content.size();
        content.resize(before + static_cast<qsizetype>(want));
        const ssize_t got = calls.read(fd, content.data() + before, static_cast<size_t>(want));
        if (got < 0) {
            content.resize(before);
            if (errno == EINTR) continue;
            throwErrno(errno, "cannot read", pathForMessages);
        }
        content.resize(before + got);
        if (got == 0) break;
    }
    if (content.size() > maximum) throwErrno(EFBIG, "file is larger than allowed:", pathForMessages);
    return content;
}

QByteArray readFileBounded(const QString& path, qint64 maximum, FollowLinks follow,
                           const FileSystemCalls& calls) {
    int flags = O_RDONLY;
    if (follow == FollowLinks::no) flags |= O_NOFOLLOW;
    OpenedRegularFile opened = openRegularFile(path, flags, 0, calls);
    switch (opened.failure) {
        case OpenedRegularFile::Failure::none:
            break;
        case OpenedRegularFile::Failure::open:
            throwErrno(opened.error, "cannot open", path);
        case OpenedRegularFile::Failure::notRegular:
            throwErrno(opened.error, "not a regular file:", path);
    }
    return readAllBounded(opened.file.get(), maximum, path, calls);
}
