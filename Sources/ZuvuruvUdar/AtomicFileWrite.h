#pragma once
// Replacing a file atomically with an owner-only (0600) file.
//
// The new content goes to "<fresh UUID>.tmp" in the destination's directory, created with
// O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and mode 0600 from the start (never a wider file that is
// narrowed later), written whole, fsync'd and closed, then renamed over the destination, and finally the
// directory is fsync'd so the rename itself survives a power loss. A reader sees the old or the new
// content, never a mixture. A symbolic link at the destination is replaced, its target untouched.
//
// Failures throw std::system_error carrying errno and a message naming the step and the path; the
// temporary file is removed and the destination is left as it was. The parent directory must exist;
// its mode is not touched.
#include <QByteArray>
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

void writeFileAtomically(const QString& path, const QByteArray& bytes,
                         const FileSystemCalls& calls = FileSystemCalls::system());

// Writes every byte to an open descriptor, retrying short writes and EINTR; throws std::system_error.
void writeAllBytes(int fd, const QByteArray& bytes, const QString& pathForMessages,
                   const FileSystemCalls& calls);

// fsync of a directory, so that a rename in it is durable. Best effort: some file systems refuse it.
void syncDirectory(const QString& directoryPath, const FileSystemCalls& calls = FileSystemCalls::system());

// The temporary name used for `path`: "<dir>/<UUID>.tmp".
QString temporaryPathBeside(const QString& path);

// True for a file name of exactly the temporary form: the canonical upper-case UUID text and ".tmp".
bool isTemporaryFileName(QStringView name);

// Removes what a write killed midway left behind: the regular files of `directory` (not below it) whose
// names are of the temporary form. Links, directories and every other name stay. Best effort: a missing
// or unreadable directory removes nothing. Only call it while no write into `directory` can be running.
void removeTemporaryLeftovers(const QString& directory,
                              const FileSystemCalls& calls = FileSystemCalls::system());
