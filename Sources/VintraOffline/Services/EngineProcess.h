#pragma once
// One engine process, run through its guardian (Helpers/VintraOfflineEngineGuardian).
//
// The guardian is spawned with a lease pipe on its stdin (we hold the write end and never write: our exit
// or crash closes it), our output pipe on its stdout/stderr (read by the private process log) and nothing
// else: every descriptor is close-on-exec and the spawn closes everything above 2. Its exit is watched
// through a pidfd on the event loop. Stopping is bounded: close the lease and wait, then SIGTERM and wait,
// then SIGKILL the guardian and kill the engine group its state record still identifies.
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ZuvuruvUdar/LocalizedError.h"

class ProcessLog;

struct EngineLaunch {
    QString role;  // "inference" or "speech"
    QString executable;
    QStringList arguments;
    // Added to (or replacing in) the inherited environment; never on a command line.
    std::vector<std::pair<QByteArray, QByteArray>> environment;
    QString ownerMarker;  // optional: the runtime directory's ".owner" file
    QString logPath;      // the private log the output goes to
};

// A failure to start an engine process; the description is the interface text of its key.
class EngineProcessError : public LocalizedError {
  public:
    explicit EngineProcessError(QString key) : key_(std::move(key)) {}
    const QString& key() const { return key_; }
    QString errorDescription() const override;
    const char* what() const noexcept override { return "EngineProcessError"; }

  private:
    QString key_;
};

class EngineProcess : public QObject {
    Q_OBJECT
  public:
    struct Timeouts {
        std::chrono::milliseconds lease{10000};
        std::chrono::milliseconds terminate{3000};
    };
    struct Setup {
        QString guardianPath;
        QString stateDirectory;  // "<data>/EngineProcesses"
        Timeouts timeouts;
    };

    explicit EngineProcess(Setup setup, QObject* parent = nullptr);
    // The guardians' state directory "<dataDirectory>/EngineProcesses", created private when missing.
    // Throws EngineProcessError ("engine.stateDirectoryUnusable").
    static QString stateDirectoryIn(const QString& dataDirectory);
    // A process still running is stopped with the same bounded steps, synchronously.
    ~EngineProcess() override;

    // Spawns the guardian for `launch`. Throws EngineProcessError. Only one process at a time.
    void start(const EngineLaunch& launch);
    // The guardian's pid from start until it has been reaped.
    std::optional<pid_t> process() const { return pid_; }
    bool isRunning() const { return pid_.has_value(); }
    bool isStopping() const { return phase_ != Phase::idle; }
    // The wait status of the last guardian that ended.
    std::optional<int> lastExitStatus() const { return lastStatus_; }
    // Bounded stop; `done` runs on this object's thread once the guardian is reaped (at once if none).
    void stop(std::function<void()> done = {});

  signals:
    // The guardian ended (by itself or stopped); `status` is its wait status.
    void exited(int status);

  private:
    enum class Phase { idle, lease, terminate };

    void onPidfdReadable();
    void onPhaseTimeout();
    void reaped(int status);
    void killGuardianAndEngine();
    void stopSynchronously();
    bool reapWithin(std::chrono::milliseconds timeout);

    Setup setup_;
    QString role_;
    std::optional<pid_t> pid_;
    std::optional<int> lastStatus_;
    int leaseFd_ = -1;
    int pidFd_ = -1;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
    std::unique_ptr<ProcessLog> log_;
    QTimer phaseTimer_;
    QTimer exitPoll_;
    Phase phase_ = Phase::idle;
    std::vector<std::function<void()>> whenStopped_;
};
