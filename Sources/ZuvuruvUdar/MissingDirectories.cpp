#include "ZuvuruvUdar/MissingDirectories.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <system_error>

namespace {

// stat(2), not lstat: a link to a directory is that directory.
bool isDirectory(const QByteArray& name) {
    struct stat status {};
    return ::stat(name.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void createMissingDirectories(const QString& path, const FileSystemCalls& calls) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        current += u'/' + part;
        const QByteArray name = QFile::encodeName(current);
        if (isDirectory(name)) continue;
        if (calls.mkdir(name.constData(), 0700) == 0) continue;
        int error = errno;
        if (error == EEXIST) {
            if (isDirectory(name)) continue;  // made by someone else in between
            error = ENOTDIR;
        }
        throw std::system_error(error, std::generic_category(), "cannot create directory " + name.toStdString());
    }
}
