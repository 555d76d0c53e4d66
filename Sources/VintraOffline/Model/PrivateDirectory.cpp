#include "Model/PrivateDirectory.h"

#include <QDir>

#include <sys/stat.h>
#include <cerrno>
#include <system_error>

void createPrivateDirectory(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0) continue;
        if (errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(),
                                    "create directory " + native.toStdString());
        }
        struct stat status {};
        if (::stat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            throw std::system_error(ENOTDIR, std::generic_category(),
                                    "create directory " + native.toStdString());
        }
    }
}
