#pragma once
// Reading a whole file with an upper bound on its size: never more than maximum + 1 bytes are held,
// whatever the file's size on disk, so a huge or growing file cannot exhaust memory.
//
// Failures throw std::system_error: the open's or read's errno, EFBIG when the file holds more than
// `maximum` bytes, EISDIR or EINVAL when the path is no regular file.
#include <QByteArray>
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

enum class FollowLinks { yes, no };

// Reads an open descriptor to its end (also an endless one, such as a pipe, up to the bound).
QByteArray readAllBounded(int fd, qint64 maximum, const QString& pathForMessages,
                          const FileSystemCalls& calls = FileSystemCalls::system());

// Opens `path` read-only (O_CLOEXEC, and O_NOFOLLOW when links must not be followed) and reads it whole.
// A FIFO, device or directory in the file's place is refused at once, never waited on (openRegularFile).
QByteArray readFileBounded(const QString& path, qint64 maximum, FollowLinks follow = FollowLinks::yes,
                           const FileSystemCalls& calls = FileSystemCalls::system());
