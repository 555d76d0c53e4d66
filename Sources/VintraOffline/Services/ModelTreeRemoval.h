#pragma once
// Removes a directory tree of the model store without ever following a symbolic link: every step goes
// through the descriptor of the directory above it (openat with O_NOFOLLOW|O_DIRECTORY, fstatat with
// AT_SYMLINK_NOFOLLOW, unlinkat), so a link planted or swapped in anywhere is removed as a link and its
// target is never touched. Every descriptor is close-on-exec.
#include <QString>
#include <QStringList>

struct ModelTreeRemoval {
    // Removes the entry at `path` (a directory with everything in it, or a single file or link). An entry
    // that does not exist counts as removed. Throws std::system_error at the first failure; what was
    // removed before stays removed.
    static void remove(const QString& path);
    // The entry names of the directory at `path` (opened O_NOFOLLOW, so a link there fails), without "."
    // and "..". Throws std::system_error.
    static QStringList names(const QString& path);
};
