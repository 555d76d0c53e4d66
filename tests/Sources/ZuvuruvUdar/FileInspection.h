#pragma once
// What the file tests look at after an operation: a file's bytes and its permission bits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <chrono>
#include <future>
#include <utility>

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

// Runs `operation` on a thread while a FIFO lies at `fifo`; true when it returned (or threw) within
// `bound`. An operation stuck in open(2) of the FIFO is freed afterwards by opening the writing end, so
// a failing test still ends.
template <typename Operation>
bool finishesBesideFifo(const QString& fifo, Operation operation,
                        std::chrono::seconds bound = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, [&] {
        try {
            operation();
        } catch (...) {
        }
    });
    if (done.wait_for(bound) == std::future_status::ready) return true;
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    done.wait();
    if (writer >= 0) ::close(writer);
    return false;
}
