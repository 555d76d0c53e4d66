#pragma once
// What the file tests look at after an operation: a file's bytes and its permission bits.
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole file, or "<unreadable>" when it cannot be opened.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The permission bits of the path itself (links are not followed); 0 when it does not exist.
inline mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}
