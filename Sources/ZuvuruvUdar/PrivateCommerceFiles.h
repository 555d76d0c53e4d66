#pragma once
// Files that belong to the user alone (cached service messages, the model store, runtime directories,
// diagnostics logs, engine logs, ...). The rules, in one place:
// - a private directory exists, is a real directory (not a symbolic link), belongs to the effective
//   user and has permission bits exactly 0700;
// - a private file is opened with O_NOFOLLOW|O_CLOEXEC (and never blocks on a FIFO in its place: see
//   openRegularFile), must be a regular file without any group or other bit (mask 0077), and is
//   created with mode 0600;
// - a private file is read with an upper bound on its size;
// - a private file is replaced atomically: "<fresh UUID>.tmp" beside it, created O_CREAT|O_EXCL 0600,
//   written, fsync'd, closed, renamed over the destination, then the directory is fsync'd.
//
// Failures throw CommerceError::message with the interface text of the failure, CommerceError::
// invalidResponse for a file over the bound, or the platform's std::system_error (creating a directory,
// writing, syncing or closing a temporary file, a read error). Nothing survives a failure but the
// directories created so far. All operations are stateless and thread-safe; the FileSystemCalls argument
// is the test seam.
#include <QByteArray>
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

struct PrivateCommerceFiles {
    static constexpr mode_t fileMode = 0600;
    static constexpr mode_t directoryMode = 0700;
    static constexpr mode_t forbiddenFileBits = 0077;

    // Opens with the caller's flags (O_RDONLY/O_WRONLY/O_RDWR, O_CREAT, O_EXCL, O_APPEND, O_TRUNC) plus
    // O_NOFOLLOW|O_CLOEXEC. An existing file with group or other bits is refused, never repaired; an
    // owner-only file with fewer bits than 0600 is accepted.
    static UniqueFd file(const QString& path, int flags,
                         const FileSystemCalls& calls = FileSystemCalls::system());

    // Creates the directory and any missing parents with mode 0700, then requires the rules above,
    // tightening an owned directory's mode to 0700 through a descriptor (so a swapped path is noticed).
    static void directory(const QString& path, const FileSystemCalls& calls = FileSystemCalls::system());

    // The whole content; more than `maximum` bytes is invalidResponse. At most maximum + 1 bytes are held.
    static QByteArray read(const QString& path, qint64 maximum,
                           const FileSystemCalls& calls = FileSystemCalls::system());

    // Replaces `path` with `bytes` (mode 0600). The parent directory is made sure of first (and so
    // tightened to 0700). A symbolic link at the destination is replaced, its target untouched.
    static void atomic(const QByteArray& bytes, const QString& path,
                       const FileSystemCalls& calls = FileSystemCalls::system());
};
