#include "ZuvuruvUdar/RejectedPreferencesCopy.h"

#include "ZuvuruvUdar/AtomicFileWrite.h"
#include "ZuvuruvUdar/CanonicalUuid.h"

std::optional<QString> RejectedPreferencesCopy::keepAside(const QString& dataDirectory,
                                                          const FileSystemCalls& calls) {
    if (!bytes_) return std::nullopt;
    const QString path = dataDirectory + QStringLiteral("/preferences.rejected-") +
                         canonicalUuidText(freshUuid()) + QStringLiteral(".json");
    writeFileAtomically(path, *bytes_, calls);
    bytes_.reset();
    return path;
}
