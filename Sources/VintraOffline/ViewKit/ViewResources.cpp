#include "ViewKit/ViewResources.h"

#include <QFileInfo>

#include "ZuvuruvUdar/ExecutableDirectory.h"

QString viewResourcesDirectory() {
    const QString beside = executableDirectory() + QStringLiteral("/Resources");
    if (QFileInfo(beside).isDir()) return beside;
    const QString developer = QStringLiteral(VINTRA_VIEWS_DEVELOPER_RESOURCES);
    if (!developer.isEmpty() && QFileInfo(developer).isDir()) return developer;
    return beside;
}
