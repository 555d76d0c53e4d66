#include "Services/ProcessLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

namespace {

// Appends lines to the log file, rotating it when it has grown past the bound. Write failures drop the
// line: a full disk must not stall the engine behind a blocked pipe.
class LogWriter {
  public:
    explicit LogWriter(QString path) : path_(std::move(path)) {}

    void append(const QByteArray& raw) {
        QByteArray line = ModelDisplayPrivacy::diagnostic(QString::fromUtf8(raw)).toUtf8() + '\n';
        if (!open()) return;
        struct stat status {};
        if (fstat(fd_.get(), &status) == 0 && status.st_size + line.size() > ProcessLog::rotateBytes &&
            status.st_size > 0) {
            fd_.reset();
            QFile::remove(path_ + ".1");
            ::rename(QFile::encodeName(path_).constData(), QFile::encodeName(path_ + ".1").constData());
            if (!open()) return;
        }
        const char* data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            ssize_t written = ::write(fd_.get(), data, static_cast<size_t>(left));
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;
            data += written;
            left -= written;
        }
    }

  private:
    bool open() {
        if (fd_.valid()) return true;
        try {
            fd_ = PrivateCommerceFiles::file(path_, O_WRONLY | O_CREAT | O_APPEND);
        } catch (...) {
            return false;
        }
        return fd_.valid();
    }

    QString path_;
    UniqueFd fd_;
};

}  // namespace

ProcessLog::ProcessLog(QString path, int readFd) : path_(std::move(path)), readFd_(readFd) {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
}

ProcessLog::~ProcessLog() {
    if (wakeFd_ >= 0) {
        uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
        (void)ignored;
    }
    if (thread_.joinable()) thread_.join();
    if (readFd_ >= 0) ::close(readFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void ProcessLog::waitForEnd() {
    if (thread_.joinable()) thread_.join();
}

void ProcessLog::run() {
    LogWriter writer(path_);
    QByteArray line;
    bool skippingRest = false;  // the tail of a line that was cut at the bound
    char buffer[8192];
    bool stopRequested = false;
    for (;;) {
        pollfd entries[2] = {{readFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Once asked to stop, only what is already in the pipe is read.
        int ready = ::poll(entries, stopRequested ? 1 : 2, stopRequested ? 0 : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        if (!stopRequested && (entries[1].revents & POLLIN)) stopRequested = true;
        if (!(entries[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t count = ::read(readFd_, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                if (!skippingRest) writer.append(line);
                line.clear();
                skippingRest = false;
            } else if (!skippingRest) {
                line.append(c);
                if (line.size() >= maxLineBytes) {
                    writer.append(line);
                    line.clear();
                    skippingRest = true;
                }
            }
        }
    }
    if (!line.isEmpty() && !skippingRest) writer.append(line);
    ended_ = true;
}
