#include "ZuvuruvUdar/ExecutableDirectory.h"

#include <QCoreApplication>
#include <QFileInfo>

QString executableDirectory() {
    if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}
