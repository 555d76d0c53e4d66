#include "Model/DataDirectory.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/MissingDirectories.h"

namespace {

std::optional<QString> dataDirectoryArgument(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--data-directory"));
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

QString upperUuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

}  // namespace

DataDirectoryChoice settleDataDirectory(const QStringList& arguments, const std::optional<QString>& override,
                                        const DataDirectoryPlaces& places) {
    DataDirectoryChoice choice;
    choice.previewMode =
        arguments.contains(QStringLiteral("--demo")) || arguments.contains(QStringLiteral("--ui-smoke-test"));
    choice.servicesEnabled = !choice.previewMode && !override.has_value();
    if (override) {
        choice.path = *override;
    } else if (auto argument = dataDirectoryArgument(arguments)) {
        choice.path = *argument;
    } else if (choice.previewMode) {
        choice.path =
            QDir(places.temporaryDirectory).filePath(QStringLiteral("VintraOffline-Preview-") + upperUuid());
    } else {
        choice.path =
            QDir(places.genericDataLocation).filePath(QString::fromLatin1(AppBuild::dataDirectoryName));
    }
    choice.path = QDir::cleanPath(QDir(choice.path).absolutePath());
    return choice;
}

DataDirectoryPlaces systemDataDirectoryPlaces() {
    return {QDir::tempPath(), QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
}

void showDataDirectory(const QString& path, const std::function<void(const QString&)>& opener) {
    try {
        createMissingDirectories(path);
    } catch (const std::exception&) {
        // The file browser is asked all the same; it shows its own message for a missing folder.
    }
    if (opener) opener(path);
}
