#include "PrivateFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace guardian {

bool ensurePrivateDirectory(const std::string& path) {
    // Create missing levels with 0700; an existing level is fine, its mode is checked below for the last one.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string level = path.substr(0, at);
        if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat before {};
    if (lstat(path.c_str(), &before) != 0 || !S_ISDIR(before.st_mode) || before.st_uid != geteuid())
        return false;
    if ((before.st_mode & 0777) == 0700) return true;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    bool repaired = fstat(fd, &opened) == 0 && opened.st_uid == geteuid() && opened.st_ino == before.st_ino &&
                    opened.st_dev == before.st_dev && fchmod(fd, 0700) == 0 && fstat(fd, &opened) == 0 &&
                    (opened.st_mode & 0777) == 0700;
    close(fd);
    return repaired;
}

bool isPrivateRegular(int fd) {
    struct stat status {};
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 0077) == 0;
}

int openPrivate(int dirFd, const std::string& name, int flags) {
    int fd = openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOENT ? -1 : -2;
    if (!isPrivateRegular(fd)) {
        close(fd);
        return -2;
    }
    return fd;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t count = write(fd, data, size);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data += count;
        size -= static_cast<size_t>(count);
    }
    return true;
}

namespace {

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string randomTemporaryName() {
    uint8_t bytes[16];
    size_t filled = 0;
    while (filled < sizeof bytes) {
        ssize_t count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return {};
        filled += static_cast<size_t>(count);
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    char text[48];
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X.tmp",
             bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}  // namespace

bool writeRecord(int dirFd, const std::string& name, Record record) {
    record.updatedNanoseconds = nowNanoseconds();
    std::vector<uint8_t> bytes = record.encode();
    std::string temporary = randomTemporaryName();
    if (temporary.empty()) return false;
    int fd = openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0) {
        fsync(dirFd);
        return true;
    }
    unlinkat(dirFd, temporary.c_str(), 0);
    return false;
}

ReadOutcome readRecord(int dirFd, const std::string& name, Record& record) {
    int fd = openPrivate(dirFd, name, O_RDONLY);
    if (fd == -1) return ReadOutcome::Missing;
    if (fd < 0) return ReadOutcome::Unusable;
    std::vector<uint8_t> bytes(Record::recordSize + 1);
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t count = read(fd, bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<size_t>(count);
    }
    close(fd);
    bytes.resize(filled);
    auto decoded = Record::decode(bytes.data(), bytes.size());
    if (!decoded) return ReadOutcome::Corrupt;
    record = *decoded;
    return ReadOutcome::Valid;
}

int lockOwnerMarker(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isPrivateRegular(fd) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace guardian
