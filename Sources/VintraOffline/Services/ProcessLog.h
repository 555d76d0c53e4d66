#pragma once
// The private log of one engine process ("engine.log", "realtime.log" at the data-directory root).
//
// A thread of its own reads the guardian's output pipe (guardian and engine share it), cuts lines at
// 16 KiB, redacts each with ModelDisplayPrivacy::diagnostic and appends it to an owner-only file, which is
// rotated to "<name>.1" once it reaches 8 MiB. Nothing here blocks the GUI thread.
#include <QString>

#include <atomic>
#include <thread>

class ProcessLog {
  public:
    static constexpr qsizetype maxLineBytes = 16 * 1024;
    static constexpr qint64 rotateBytes = 8 * 1024 * 1024;

    // Takes ownership of `readFd` and starts reading at once.
    ProcessLog(QString path, int readFd);
    // Stops reading (what is already in the pipe is still written) and joins the thread.
    ~ProcessLog();
    ProcessLog(const ProcessLog&) = delete;
    ProcessLog& operator=(const ProcessLog&) = delete;

    const QString& path() const { return path_; }
    // Waits until the pipe has reached its end (every writer closed it).
    void waitForEnd();

  private:
    void run();

    QString path_;
    int readFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
