#include "Services/ModelTreeRemoval.h"

#include "ZuvuruvUdar/FileSystemCalls.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void fail(const char* call) {
    throw std::system_error(errno, std::generic_category(), call);
}

// The names in the directory open at `fd` (without "." and ".."), read from a duplicate descriptor.
std::vector<std::string> names(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) fail("fcntl");
    DIR* directory = ::fdopendir(copy);
    if (directory == nullptr) {
        ::close(copy);
        fail("fdopendir");
    }
    std::vector<std::string> result;
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            result.emplace_back(entry->d_name);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(directory);
    if (readError != 0) {
        errno = readError;
        fail("readdir");
    }
    return result;
}

void removeAt(int parent, const std::string& name) {
    struct stat status {};
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        fail("fstatat");
    }
    if (S_ISDIR(status.st_mode)) {
        const UniqueFd directory(
            ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
            FileSystemCalls::system());
        if (directory.get() < 0) fail("openat");
        for (const std::string& child : names(directory.get())) removeAt(directory.get(), child);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail("unlinkat");
        return;
    }
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) fail("unlinkat");
}

}  // namespace

void ModelTreeRemoval::remove(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    const QByteArray parent = QFile::encodeName(info.path());
    const std::string name = QFile::encodeName(info.fileName()).toStdString();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        fail("remove");
    }
    const UniqueFd directory(::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                             FileSystemCalls::system());
    if (directory.get() < 0) {
        if (errno == ENOENT) return;
        fail("open");
    }
    removeAt(directory.get(), name);
}

QStringList ModelTreeRemoval::names(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    const UniqueFd directory(::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
                             FileSystemCalls::system());
    if (directory.get() < 0) fail("open");
    QStringList result;
    for (const std::string& name : ::names(directory.get()))
        result << QFile::decodeName(QByteArray::fromStdString(name));
    return result;
}
