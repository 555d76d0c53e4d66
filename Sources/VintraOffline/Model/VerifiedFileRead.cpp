#include "Model/VerifiedFileRead.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

#include "ZuvuruvUdar/BoundedFileRead.h"

QByteArray readVerifiedFile(const QString& path, const QString& sha256, qint64 maximum,
                            const FileSystemCalls& calls) {
    QByteArray content = readFileBounded(path, maximum, FollowLinks::yes, calls);
    const QByteArray digest = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    if (QString::fromLatin1(digest) != sha256.toLower())
        throw std::runtime_error(QFile::encodeName(path).toStdString() + " does not match its checksum");
    return content;
}
