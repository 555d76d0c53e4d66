#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Writes an exported file atomically: the bytes go to a fresh temporary file beside the destination, are
// synced, and replace the destination by a rename, so a failed write leaves any existing file untouched
// and never leaves a half-written one.
class ExportFileWriter {
  public:
    struct Failure {
        QString key;     // interface text key, with the system's reason as argument {0}
        QString reason;  // the operating system's description of what failed
    };

    static std::optional<Failure> write(const QString& path, const QByteArray& bytes);

    static constexpr char kWriteFailedKey[] = "export.writeFailed";
};
