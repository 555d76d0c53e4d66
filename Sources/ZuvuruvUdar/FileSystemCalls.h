#pragma once
// The POSIX calls that the private-file and atomic-write code makes, behind one seam.
//
// Tests run as root, where permission bits cannot make a call fail; they subclass FileSystemCalls and
// override the one call that should fail (or geteuid, to play another user). Production code uses
// FileSystemCalls::system(). Every method behaves like the POSIX call of the same name: -1 and errno on
// failure.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

class FileSystemCalls {
  public:
    virtual ~FileSystemCalls() = default;

    virtual int open(const char* path, int flags, mode_t mode) const;
    virtual ssize_t read(int fd, void* buffer, size_t size) const;
    virtual ssize_t write(int fd, const void* buffer, size_t size) const;
    virtual int fsync(int fd) const;
    virtual int close(int fd) const;
    virtual int fstat(int fd, struct stat* status) const;
    virtual int lstat(const char* path, struct stat* status) const;
    virtual int fchmod(int fd, mode_t mode) const;
    virtual int mkdir(const char* path, mode_t mode) const;
    virtual int rename(const char* from, const char* to) const;
    virtual int unlink(const char* path) const;
    virtual uid_t geteuid() const;

    // The real calls.
    static const FileSystemCalls& system();
};

// Owns one file descriptor and closes it (through the seam that opened it) when it goes away.
class UniqueFd {
  public:
    UniqueFd() = default;
    UniqueFd(int fd, const FileSystemCalls& calls) : fd_(fd), calls_(&calls) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()), calls_(other.calls_) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    // Closes now; returns the close result (0 when nothing was open) so writers can see a failed close.
    int reset();

  private:
    int fd_ = -1;
    const FileSystemCalls* calls_ = &FileSystemCalls::system();
};
