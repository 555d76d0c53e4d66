#pragma once
// Reading a shipped file whole and making sure it is the file that was shipped: its SHA-256 must be the
// one given, so a file cut short, damaged or swapped for another is refused before anything uses it.
#include <QByteArray>
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

// The file's content. Throws std::system_error when it cannot be read or holds more than `maximum` bytes,
// std::runtime_error ("<path> does not match its checksum") when its digest is not `sha256` (hex, either
// case).
QByteArray readVerifiedFile(const QString& path, const QString& sha256, qint64 maximum,
                            const FileSystemCalls& calls = FileSystemCalls::system());
