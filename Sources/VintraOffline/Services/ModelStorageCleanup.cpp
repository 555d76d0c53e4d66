#include "Services/ModelStorageCleanup.h"

#include <QFile>
#include <QDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Services/ModelFiles.h"
#include "Services/ModelTreeRemoval.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

bool hexOrDash(QChar c, bool upperAllowed) {
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (upperAllowed && u >= 'A' && u <= 'F') || u == '-';
}

bool uuidLike(QStringView text) {
    if (text.size() != 36) return false;
    for (QChar c : text)
        if (!hexOrDash(c, true)) return false;
    return true;
}

// The entry as it is (a link is not followed); absent when it cannot be looked at, with errno set.
std::optional<struct stat> look(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return std::nullopt;
    return status;
}

bool ownDirectory(const QString& path) {
    const auto status = look(path);
    return status && S_ISDIR(status->st_mode) && status->st_uid == ::geteuid();
}

bool ownRegularFile(const QString& path) {
    const auto status = look(path);
    return status && S_ISREG(status->st_mode) && status->st_uid == ::geteuid();
}

bool exists(const QString& path) {
    return look(path).has_value() || errno != ENOENT;
}

void removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "unlink");
}

// A model cache directory the release no longer needs: its downloads go, unknown files stay, and the
// directory goes only once it is empty.
void pruneAbandonedModel(const QString& directory) {
    for (const QString& name : ModelTreeRemoval::names(directory)) {
        const QString path = directory + QLatin1Char('/') + name;
        const bool ours = name.endsWith(QLatin1String(".cipher")) || name.endsWith(QLatin1String(".part")) ||
                          ModelStorageCleanup::isTemporaryName(name);
        if (ours && ownRegularFile(path)) removeFile(path);
    }
    if (::rmdir(QFile::encodeName(directory).constData()) != 0 && errno != ENOTEMPTY && errno != EEXIST)
        throw std::system_error(errno == 0 ? EIO : errno, std::generic_category(), "rmdir");
}

void pruneRetainedModel(const QString& directory, const std::map<QString, std::int64_t>& sizes,
                        const std::map<QString, QString>* digests, const Cancel& cancel) {
    for (const QString& name : ModelTreeRemoval::names(directory)) {
        const QString path = directory + QLatin1Char('/') + name;
        if (!ownRegularFile(path)) continue;
        const bool partial = name.endsWith(QLatin1String(".part"));
        const bool cache = name.endsWith(QLatin1String(".cipher"));
        if (!partial && !cache) {
            if (ModelStorageCleanup::isTemporaryName(name)) removeFile(path);
            continue;
        }
        const QString cacheName = partial ? name.chopped(5) + QStringLiteral(".cipher") : name;
        const auto expected = sizes.find(cacheName);
        if (expected == sizes.end()) {
            removeFile(path);
            continue;
        }
        const std::int64_t length = ModelFiles::size(path);
        if (length == 0 || (cache && length != expected->second) || (partial && length > expected->second)) {
            removeFile(path);
            continue;
        }
        if (cache || !digests) continue;
        const auto digest = digests->find(cacheName);
        if (digest == digests->end()) continue;
        // A partial file beside a complete, matching cache file is a finished download's leftover.
        try {
            if (ModelFiles::digest(directory + QLatin1Char('/') + cacheName, expected->second, cancel) == digest->second)
                removeFile(path);
        } catch (const OperationCancelled&) {
            throw;
        } catch (const std::exception&) {
            // No usable cache file: the partial file is the download to resume.
        }
    }
}

}  // namespace

bool ModelStorageCleanup::isRuntimeName(const QString& name) {
    return name.startsWith(QLatin1String("run-")) && uuidLike(QStringView(name).mid(4));
}

bool ModelStorageCleanup::isCacheDirectoryName(const QString& name) {
    if (name.size() != 64) return false;
    for (QChar c : name)
        if (c == QLatin1Char('-') || !hexOrDash(c, false)) return false;
    return true;
}

bool ModelStorageCleanup::isTemporaryName(const QString& name) {
    return name.size() == 40 && name.endsWith(QLatin1String(".tmp")) && uuidLike(QStringView(name).first(36));
}

bool ModelStorageCleanup::staleRuntimes(const QString& root, const std::optional<QString>& excluding) {
    const QString runtime = root + QStringLiteral("/runtime");
    if (!exists(runtime)) return false;
    PrivateCommerceFiles::directory(runtime);
    bool kept = false;
    const QString spared = excluding ? QDir::cleanPath(*excluding) : QString();
    for (const QString& name : ModelTreeRemoval::names(runtime)) {
        const QString entry = runtime + QLatin1Char('/') + name;
        if (excluding && QDir::cleanPath(entry) == spared) continue;
        if (!isRuntimeName(name) || !ownDirectory(entry)) continue;
        const QString marker = entry + QStringLiteral("/.owner");
        if (!look(marker)) {
            if (errno == ENOENT) {
                ModelTreeRemoval::remove(entry);
            } else {
                kept = true;
            }
            continue;
        }
        UniqueFd fd;
        try {
            fd = PrivateCommerceFiles::file(marker, O_RDWR);
        } catch (const std::exception&) {
            kept = true;
            continue;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            kept = true;
            continue;
        }
        try {
            ModelTreeRemoval::remove(entry);
        } catch (...) {
            ::flock(fd.get(), LOCK_UN);
            throw;
        }
        ::flock(fd.get(), LOCK_UN);
    }
    return kept;
}

void ModelStorageCleanup::encryptedCache(const QString& root, const ModelCacheRetention& retention,
                                         const Cancel& cancel) {
    const QString encrypted = root + QStringLiteral("/encrypted");
    if (!exists(encrypted)) return;
    PrivateCommerceFiles::directory(encrypted);
    for (const QString& name : ModelTreeRemoval::names(encrypted)) {
        const QString path = encrypted + QLatin1Char('/') + name;
        if (isCacheDirectoryName(name) && ownDirectory(path)) {
            const auto sizes = retention.sizes.find(name);
            if (sizes == retention.sizes.end()) {
                pruneAbandonedModel(path);
            } else {
                const auto digests = retention.digests.find(name);
                pruneRetainedModel(path, sizes->second, digests == retention.digests.end() ? nullptr : &digests->second,
                                   cancel);
            }
        } else if (name.endsWith(QLatin1String(".jws"))) {
            if (!retention.manifests.count(name) && ownRegularFile(path)) removeFile(path);
        } else if (isTemporaryName(name) && ownRegularFile(path)) {
            removeFile(path);
        }
    }
}
