#pragma once
// The model store's download lock: an exclusive flock on "<root>/.download.lock", asked for without
// waiting, that keeps two changes of the store apart (a preparation, a clean-up, another instance of the
// application). The lock file stays on disk; releasing unlocks and closes.
#include <QString>

#include "ZuvuruvUdar/FileSystemCalls.h"

class ModelStoreLock {
  public:
    // Throws CommerceError::message with the text of "ui.aa1336a0677464a0" when someone else holds it,
    // or the private-file errors when the lock file cannot be opened.
    static ModelStoreLock acquire(const QString& root);

    ModelStoreLock(ModelStoreLock&&) = default;
    ModelStoreLock& operator=(ModelStoreLock&&) = default;
    ~ModelStoreLock() { release(); }
    // Unlocks and closes (errors ignored); a second call does nothing.
    void release();

  private:
    explicit ModelStoreLock(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};
