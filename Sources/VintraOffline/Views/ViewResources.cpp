#include "Views/ViewResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString viewResourcesDirectory() {
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/Resources");
    if (QFileInfo(beside).isDir()) return beside;
    const QString developer = QStringLiteral(VINTRA_VIEWS_DEVELOPER_RESOURCES);
    if (!developer.isEmpty() && QFileInfo(developer).isDir()) return developer;
    return beside;
}
