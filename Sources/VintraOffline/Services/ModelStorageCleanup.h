#pragma once
// The two pruning passes of the model store, run with the download lock held. Both touch only real
// directories and regular files of the effective user, never follow a link and leave unknown entries
// alone:
// - staleRuntimes removes "runtime/run-<UUID>" directories nobody holds (no ".owner" marker, or one
//   that takes an exclusive flock at once), sparing `excluding`;
// - encryptedCache prunes "encrypted" down to what the current release still needs.
//
// Layout under the store root: ".download.lock"; "encrypted/<model id>.jws" (cached manifests);
// "encrypted/<manifest digest>/<file id>.cipher" (verified files) and ".part" (partial downloads);
// "runtime/run-<UUID>/.owner" (the owner marker engines share-lock).
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "Services/ServiceCancellation.h"

// What the current release still needs in the cache: the manifest file names to keep, and per model
// cache directory the expected length and digest of each cache file ("<id>.cipher").
struct ModelCacheRetention {
    std::set<QString> manifests;
    std::map<QString, std::map<QString, std::int64_t>> sizes;
    std::map<QString, std::map<QString, QString>> digests;
};

struct ModelStorageCleanup {
    static bool isRuntimeName(const QString& name);         // ^run-[A-Fa-f0-9-]{36}$
    static bool isCacheDirectoryName(const QString& name);  // ^[a-f0-9]{64}$
    static bool isTemporaryName(const QString& name);       // ^[A-Fa-f0-9-]{36}\.tmp$

    // True when a runtime directory was left because it is in use or could not be probed. Throws the
    // file errors of listing and removal.
    static bool staleRuntimes(const QString& root, const std::optional<QString>& excluding);
    // Throws the file errors; OperationCancelled when `cancel` fires during a digest.
    static void encryptedCache(const QString& root, const ModelCacheRetention& retention, const Cancel& cancel);
};
