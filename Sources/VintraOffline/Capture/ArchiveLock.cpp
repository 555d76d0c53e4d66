#include "Capture/ArchiveLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "Platform/CaptureError.h"

ArchiveLock::ArchiveLock(const QString& path) {
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw CaptureError("capture.storageUnavailable");
    int rc;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd_);
        fd_ = -1;
        throw CaptureError(busy ? "capture.recordingArchiveBusy" : "capture.storageUnavailable");
    }
}

ArchiveLock::~ArchiveLock() {
    release();
}

void ArchiveLock::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor of the open file description drops the lock
        fd_ = -1;
    }
}
