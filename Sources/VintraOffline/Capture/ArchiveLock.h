#pragma once

#include <QString>

// The exclusive advisory lock (flock) of the recording archive. It is taken without waiting: a second
// capture, in this process or another instance, is refused with CaptureError("capture.recordingArchiveBusy").
// flock belongs to the open file description and the descriptor is O_CLOEXEC, so no child process keeps
// the lock alive.
class ArchiveLock {
  public:
    // Takes the lock on the file at `path` (created 0600 when missing). Throws CaptureError.
    explicit ArchiveLock(const QString& path);
    ~ArchiveLock();
    ArchiveLock(ArchiveLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ArchiveLock& operator=(ArchiveLock&&) = delete;

    void release();

  private:
    int fd_ = -1;
};
