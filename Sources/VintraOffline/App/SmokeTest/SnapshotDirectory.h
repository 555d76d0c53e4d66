#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// Where the walk's snapshots and "result.json" go, and the guarded writes into it.
namespace SnapshotDirectory {

// The value after the first "--snapshot-directory" (taken unchanged, even when it begins with "--");
// "/tmp/VintraOffline-Snapshots" when the option is missing or last.
QString choose(const QStringList& arguments);
// Creates a missing directory 0700; refuses, with one line on `errors`, a path that is a symlink, is not a
// directory or belongs to another user. False when refused or not created.
bool prepare(const QString& path, QTextStream& errors);
// Writes `bytes` to a fresh temporary name in `directory` (O_EXCL, O_NOFOLLOW, 0600, fsync) and renames it over
// `fileName`, so a link planted at the name is replaced, never followed. False, leaving nothing, on any error.
bool writeFile(const QString& directory, const QString& fileName, const QByteArray& bytes);

}  // namespace SnapshotDirectory
