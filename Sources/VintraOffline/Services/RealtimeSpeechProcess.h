#pragma once
// The launcher of the speech engine for the live preview: a free loopback port, a fresh API key (64 hex
// characters from getrandom, passed only in the environment: command lines are world-readable, environ is
// not), one EngineProcess under the guardian role "speech" logging to "<data>/realtime.log", and polling of
// "/ready" every 0.5 s for up to 90 s, given up at once when the guardian exits.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "Services/EngineProcess.h"
#include "Services/RuntimeLocator.h"

struct SpeechLaunch {
    QString executable;  // empty: the bundle's speech engine
    QString modelPath;
    QString vadModelPath;
    QString pncModelPath;
    QString diarModelPath;
    QString itnModelDirectory;
    QString runDirectory;  // for the owner marker, when the models are installed ones
    QStringList extraArguments;
};

struct RealtimeEndpoint {
    QString address;  // "ws://127.0.0.1:P"
    QByteArray key;
};

// How "/ready" is polled: every `interval` until `deadline`, each attempt bounded by `attempt`.
struct RealtimeReadyPolling {
    std::chrono::milliseconds interval{500};
    std::chrono::milliseconds deadline{90000};
    std::chrono::milliseconds attempt{2000};
};

class RealtimeSpeechProcess : public QObject {
    Q_OBJECT
  public:
    using Polling = RealtimeReadyPolling;
    // Either the engine's endpoint or the interface text key of the failure.
    using Completion = std::function<void(std::optional<RealtimeEndpoint>, QString errorKey)>;

    RealtimeSpeechProcess(RuntimeLocator locator, QString dataDirectory,
                          EngineProcess::Timeouts timeouts = {}, Polling polling = {},
                          QObject* parent = nullptr);
    ~RealtimeSpeechProcess() override;

    // Starts the engine and reports once it is ready or has failed. A start while one runs fails.
    void start(const SpeechLaunch& launch, Completion done);
    bool isStarting() const { return static_cast<bool>(pending_); }
    EngineProcess* process() const { return process_.get(); }
    bool ownsRunningProcess() const { return process_ && process_->isRunning(); }
    // Abandons a start in progress (its completion is never called) and stops the process.
    void stop(std::function<void()> done = {});

    static QStringList engineArguments(const SpeechLaunch& launch, quint16 port);
    static QByteArray freshKey();

  signals:
    // A started process ended (by itself or stopped); `status` is the guardian's wait status.
    void exited(int status);

  private:
    void poll();
    void finish(std::optional<RealtimeEndpoint> endpoint, const QString& errorKey);

    RuntimeLocator locator_;
    QString dataDirectory_;
    EngineProcess::Timeouts timeouts_;
    Polling polling_;
    std::unique_ptr<EngineProcess> process_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QTimer pollTimer_;
    std::chrono::steady_clock::time_point deadline_;
    RealtimeEndpoint endpoint_;
    Completion pending_;
    QPointer<QNetworkReply> inFlight_;
};
