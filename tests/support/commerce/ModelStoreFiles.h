#pragma once
// Small file helpers of the model store tests: private files and directories laid out by hand.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

inline void makeDirectory(const QString& path, mode_t mode = 0700) {
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), mode);
}

inline void writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0600) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("cannot write " + path.toStdString());
    if (!bytes.isEmpty() && ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size()) {
        ::close(fd);
        throw std::runtime_error("short write");
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

// True when something (a link included, not followed) is at the path.
inline bool present(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}
