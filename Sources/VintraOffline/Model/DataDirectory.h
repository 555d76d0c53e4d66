#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where the application keeps its data this run, and what follows from how it was chosen.
struct DataDirectoryChoice {
    QString path;
    // "--demo" or "--ui-smoke-test" among the arguments: demonstration content, no services.
    bool previewMode = false;
    // Off in preview mode and with a programmatic override; "--data-directory" alone keeps services on.
    bool servicesEnabled = true;
};

// The platform places the choice may fall back to.
struct DataDirectoryPlaces {
    QString temporaryDirectory;   // QDir::tempPath()
    QString genericDataLocation;  // QStandardPaths::GenericDataLocation
};

// Settles the data directory, first rule that applies: the override; the argument after the first
// "--data-directory" (ignored when it is the last argument); in preview mode a fresh
// "VintraOffline-Preview-<UUID>" under the temporary directory; else the data location joined with
// AppBuild::dataDirectoryName. Creates nothing.
DataDirectoryChoice settleDataDirectory(const QStringList& arguments, const std::optional<QString>& override,
                                        const DataDirectoryPlaces& places);

// The places of this machine.
DataDirectoryPlaces systemDataDirectoryPlaces();

// Creates the data directory when it is missing, then shows it in the file browser through `opener` (when
// there is one); a directory that cannot be created is shown all the same, and the browser tells.
void showDataDirectory(const QString& path, const std::function<void(const QString&)>& opener);
