#pragma once
// The engines as the model reaches them: starting (or attaching to) the inference runtime, polling its
// health and warming it up, the health monitor of a ready engine, the realtime speech engine's start and
// its loss, the disconnect and the stop of both processes at shutdown.
//
// It owns both process ports and the status the views read (engine status, ready, connecting, the
// realtime status and notice, the realtime address). Each attempt carries a generation: a disconnect,
// a shutdown or a newer attempt makes an older one's result count for nothing. What belongs to other parts
// comes in through the hooks, each called on the GUI thread; the owner outlives the connection.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "Services/InferenceRequestsPort.h"
#include "Model/ModelNeighbours.h"
#include "Services/Preferences.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/ModelClock.h"

// How long the engine connection and its monitor wait; tests shorten them.
struct EngineTimings {
    int healthAttempts = 60;
    double healthInterval = 0.5;  // seconds between attempts
    std::chrono::milliseconds healthTimeout{2000};
    double monitorInterval = 15;  // seconds between checks of a ready engine
    std::chrono::milliseconds monitorTimeout{5000};
    int monitorFailures = 2;  // failed checks in a row that count as a lost engine
};

class EngineConnection final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        std::shared_ptr<ModelClock> clock;
        std::unique_ptr<InferenceEnginePort> backend;
        std::unique_ptr<SpeechEnginePort> realtimeProcess;
        // Added to each engine's command line by role ("inference", "speech").
        std::map<QString, QStringList> engineArguments;
        EngineTimings timings;
        // Opens the health check and warm-up requests at an address.
        InferenceRequestsFactory inference;
    };

    // What the connection asks of the rest of the model.
    struct Hooks {
        std::function<const Preferences&()> preferences;
        // Stores changed preferences (telling their change); saving is asked for apart.
        std::function<void(const Preferences&)> setPreferences;
        std::function<void()> savePreferences;
        std::function<const std::optional<RuntimeModels>&()> runtimeModels;
        // The selected lecture's languages, for the warm-up.
        std::function<std::optional<std::pair<LectureLanguage, LectureLanguage>>()> selectedLanguages;
        std::function<bool()> shuttingDown;
        // A capture runs, starts, stops or has a start in flight.
        std::function<bool()> captureActive;
        std::function<bool()> listening;
        std::function<int()> pendingCount;
        std::function<void()> interruptSummaries;  // foreground work begins
        std::function<void(const QString& message)> error;
        std::function<quint64()> physicalMemory;
        // The text that names the memory the local models need.
        std::function<QString()> insufficientMemoryMessage;
        // The live captions: pointed at the engines again, their work in flight dropped, the preview's alone.
        std::function<void()> configureLive;
        std::function<void()> resetLive;
        std::function<void()> resetPreview;
    };

    EngineConnection(Context context, Hooks hooks, QObject* parent = nullptr);
    ~EngineConnection() override;

    // --- state ----------------------------------------------------------------------------------------
    const QString& engineStatus() const { return engineStatus_; }
    void setEngineStatus(const QString& value);
    bool engineReady() const { return engineReady_; }
    void setEngineReady(bool value);
    bool connecting() const { return connecting_; }
    void setConnecting(bool value);
    const QString& realtimeStatus() const { return realtimeStatus_; }
    void setRealtimeStatus(const QString& value);
    const std::optional<QString>& realtimeNotice() const { return realtimeNotice_; }
    void setRealtimeNotice(const std::optional<QString>& value);
    const QString& realtimeAddress() const { return realtimeAddress_; }
    const QByteArray& realtimeKey() const { return realtimeKey_; }
    bool ownsBackend() const;

    // --- operations -----------------------------------------------------------------------------------
    // True when the machine has the memory the local models need; otherwise tells the user and is false.
    bool hasMemoryForModels();
    // Starts (or attaches to) the inference runtime, waits for its health and warms it up.
    void connect(bool startProcess, bool restoring);
    void disconnect();
    void startRealtimeIfConfigured();
    // Checks a ready engine every monitor interval until shutdown.
    void startMonitor();
    // Shutdown begins: every attempt and the monitor stop counting.
    void cancelForShutdown();
    // Stops both processes at once (each bounded on its own).
    QCoro::Task<> stopProcesses();

  signals:
    void engineStatusChanged();
    void engineReadyChanged();
    void connectingChanged();
    void realtimeStatusChanged();
    void realtimeNoticeChanged();
    void ownsBackendChanged();
    void realtimeAddressChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (EngineConnection::*signal)());
    QCoro::Task<> runConnection(bool startProcess, bool restoring, qint64 generation,
                                std::shared_ptr<CancelToken> token);
    QCoro::Task<std::optional<QString>> awaitHealthy(QString address, bool owned, qint64 generation,
                                                     std::shared_ptr<CancelToken> token);
    bool connectionCurrent(qint64 generation) const;
    std::optional<BackendLaunch> backendLaunch(QString* error) const;
    std::optional<SpeechLaunch> speechLaunch() const;
    QCoro::Task<> runRealtimeStart(SpeechLaunch launch, qint64 generation);
    QCoro::Task<> runHealthMonitor(std::shared_ptr<CancelToken> token);
    void onBackendExit(int status);
    void onSpeechExit(int status);
    void markEngineLost();
    void clearRealtimeEndpoint();

    Context context_;
    Hooks hooks_;

    QString engineStatus_;
    bool engineReady_ = false;
    bool connecting_ = false;
    QString realtimeStatus_;
    std::optional<QString> realtimeNotice_;
    QString realtimeAddress_;
    QByteArray realtimeKey_;

    std::optional<QCoro::Task<>> connectionTask_;
    std::shared_ptr<CancelToken> connectionCancel_;
    qint64 connectionGeneration_ = 0;
    std::optional<QCoro::Task<>> realtimeTask_;
    qint64 realtimeGeneration_ = 0;
    std::optional<QCoro::Task<>> healthTask_;
    std::shared_ptr<CancelToken> healthCancel_;
    bool ownedBackendRunning_ = false;  // last told value of ownsBackend, for its change signal
    bool backendExited_ = false;        // the process the attempt started has ended
    std::optional<int> lastBackendExitStatus_;
};
