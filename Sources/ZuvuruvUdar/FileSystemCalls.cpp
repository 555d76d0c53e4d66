#include "ZuvuruvUdar/FileSystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

int FileSystemCalls::open(const char* path, int flags, mode_t mode) const {
    return ::open(path, flags, mode);
}
ssize_t FileSystemCalls::read(int fd, void* buffer, size_t size) const {
    return ::read(fd, buffer, size);
}
ssize_t FileSystemCalls::write(int fd, const void* buffer, size_t size) const {
    return ::write(fd, buffer, size);
}
int FileSystemCalls::fsync(int fd) const {
    return ::fsync(fd);
}
int FileSystemCalls::close(int fd) const {
    return ::close(fd);
}
int FileSystemCalls::fstat(int fd, struct stat* status) const {
    return ::fstat(fd, status);
}
int FileSystemCalls::lstat(const char* path, struct stat* status) const {
    return ::lstat(path, status);
}
int FileSystemCalls::fchmod(int fd, mode_t mode) const {
    return ::fchmod(fd, mode);
}
int FileSystemCalls::mkdir(const char* path, mode_t mode) const {
    return ::mkdir(path, mode);
}
int FileSystemCalls::rename(const char* from, const char* to) const {
    return ::rename(from, to);
}
int FileSystemCalls::unlink(const char* path) const {
    return ::unlink(path);
}
uid_t FileSystemCalls::geteuid() const {
    return ::geteuid();
}

const FileSystemCalls& FileSystemCalls::system() {
    static const FileSystemCalls calls;
    return calls;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset();
        calls_ = other.calls_;
        fd_ = other.release();
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int UniqueFd::reset() {
    if (fd_ < 0) return 0;
    const int result = calls_->close(fd_);
    fd_ = -1;
    return result;
}
