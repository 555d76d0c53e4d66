#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

class AppModel;

// Removes the throw-away data directory of a preview run (the UI smoke test's), once the model has shut
// down: none of the walk's library, preferences or recordings outlives the process.
namespace PreviewDataCleanup {

// Whether `directory` is one the preview rule made: the model runs in preview mode, the process was not
// given a data directory ("--data-directory" followed by a value), and the path is
// "<temporaryDirectory>/VintraOffline-Preview-<UUID>".
bool isPreviewDataDirectory(const QString& directory, bool previewMode, const QStringList& arguments,
                            const QString& temporaryDirectory = QDir::tempPath());

// Removes `directory` and everything in it, following no link (a link inside is removed, never its target),
// when isPreviewDataDirectory holds and it is a real directory of this user. True when it is gone; false,
// removing nothing, for any other directory.
bool remove(const QString& directory, bool previewMode, const QStringList& arguments,
            const QString& temporaryDirectory = QDir::tempPath());
// The model's own data directory, by the same rule; call after shutdown() has returned.
bool remove(const AppModel& model, const QStringList& arguments,
            const QString& temporaryDirectory = QDir::tempPath());

}  // namespace PreviewDataCleanup
