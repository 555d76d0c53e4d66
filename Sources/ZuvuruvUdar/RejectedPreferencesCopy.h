#pragma once
// Keeps the bytes of a preferences file that was read but did not decode, before the first save replaces
// it with the defaults: a hand-edited file with one typo would otherwise be lost without a trace.
//
// The copy is "<data directory>/preferences.rejected-<UUID>.json", owner-only (0600) from its creation,
// written atomically, and made once: after a successful copy nothing more is written.
#include <QByteArray>
#include <QString>

#include <utility>

#include <optional>

#include "ZuvuruvUdar/FileSystemCalls.h"

class RejectedPreferencesCopy {
  public:
    // Nothing to keep (the file was missing, unreadable or decoded).
    RejectedPreferencesCopy() = default;
    // The bytes read from the file that did not decode.
    explicit RejectedPreferencesCopy(QByteArray rejectedBytes) : bytes_(std::move(rejectedBytes)) {}

    // True while the bytes still have to be kept aside.
    bool isPending() const { return bytes_.has_value(); }

    // Writes the copy the first time it is called while pending and returns its path; afterwards, or when
    // nothing was rejected, writes nothing and returns nullopt. A failed write throws std::system_error
    // and stays pending, so the caller can keep the original file and try again later.
    std::optional<QString> keepAside(const QString& dataDirectory,
                                     const FileSystemCalls& calls = FileSystemCalls::system());

  private:
    std::optional<QByteArray> bytes_;
};
