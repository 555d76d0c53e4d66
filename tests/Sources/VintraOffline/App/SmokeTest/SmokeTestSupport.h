#pragma once
// Pieces the UI smoke test's tests share: a snapshot folder of their own, real PNG bytes, and reading files
// back without following links.

#include "App/SmokeTest/SmokeWalkContext.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>

inline QByteArray pngBytes(const QColor& colour = Qt::darkCyan, QSize size = {8, 8}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFileDirectly(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline struct stat linkStatus(const QString& path) {
    struct stat status {};
    status.st_mode = 0;
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

inline unsigned permissionsOf(const QString& path) {
    return linkStatus(path).st_mode & 07777;
}

inline bool isSymlink(const QString& path) {
    return S_ISLNK(linkStatus(path).st_mode);
}

// What a folder holds besides "." and "..", hidden names included, sorted.
inline QStringList entriesOf(const QString& directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

// A walk context over a fresh folder, started a minute ago.
struct SnapshotFolder {
    QTemporaryDir temporary;
    SmokeWalkContext context;

    SnapshotFolder() {
        context.directory = temporary.path();
        context.startTime = QDateTime::currentDateTime().addSecs(-60);
    }
    QString path(const QString& name) const { return QDir(context.directory).filePath(name); }
};
