#include "CacheFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace inference {

namespace {

[[noreturn]] void refuse(const std::string& path, const char* reason) {
    throw std::runtime_error("cannot use the cache folder " + path + ": " + reason);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void prepareCacheFolder(const std::string& path) {
    if (path.empty()) refuse(path, "the path is empty");
    // Each prefix ending before a slash, then the whole path: parents first.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (!folder.empty() && folder.back() != '/' && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            refuse(path, std::strerror(errno));
        if (end == std::string::npos) break;
    }
    if (!isFolder(path)) refuse(path, "it is not a folder");
    if (::access(path.c_str(), W_OK | X_OK) != 0) refuse(path, std::strerror(errno));
}

}  // namespace inference
