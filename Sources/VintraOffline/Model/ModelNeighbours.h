#pragma once

// The application model's narrow view of its neighbours: only the operations and hooks the model calls
// or installs. The real services implement these; the model holds them for its whole life and works
// without any of them (a missing neighbour is simply not called), which keeps it testable headless.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "Capture/SegmenterConfig.h"
#include "Captions/LiveTranslationPort.h"
#include "Services/BackendProcess.h"
#include "Services/InferenceClient.h"
#include "Services/InferenceRequestsPort.h"
#include "Services/RealtimePreviewPort.h"
#include "Services/RealtimeSpeechProcess.h"
#include "Services/RuntimeModels.h"
#include "ZuvuruvUdar/AccountIdentity.h"
#include "ZuvuruvUdar/AudioCaptureEvent.h"
#include "ZuvuruvUdar/AudioSource.h"
#include "ZuvuruvUdar/HookOutcome.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/UpdateDisplay.h"

// One finished or failed summary job, waiting to be announced.
struct SummaryCompletion {
    QUuid id;
    QUuid lectureID;
    QString title;
    std::optional<QString> error;  // user-facing text; absent on success

    // The alert text: "summary.failed" with the title and the error, else "summary.completed".
    QString message() const;
};

// The summary queue and worker (settable hooks, foreground interruption, per-lecture cancel).
class SummaryJobsPort {
  public:
    struct Hooks {
        std::function<bool()> canRun;
        // The inference runtime's base address, checked to be loopback HTTP; a failure for anything else.
        std::function<std::variant<QString, HookFailure>()> client;
        std::function<QCoro::Task<HookOutcome>(Lecture, SummaryResult)> saveResult;
        std::function<void(SummaryCompletion)> completed;
    };
    virtual ~SummaryJobsPort() = default;
    virtual void setHooks(Hooks hooks) = 0;
    virtual void interruptForForegroundWork() = 0;
    virtual void cancel(const QUuid& lectureID) = 0;
    virtual void cancelAll() = 0;
    // Queues the lecture; false when it is refused (already queued, nothing to summarise).
    virtual bool submit(const Lecture& lecture) = 0;
};

// The service model: account, model preparation, error catalogue. Its observable state tells its
// changes through the signals below.
class CommercePort : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~CommercePort() override = default;
    virtual quint64 physicalMemory() const = 0;
    virtual void setOnModelsReady(std::function<void(RuntimeModels)> hook) = 0;
    virtual void refreshErrorCatalogue() = 0;
    // Restores the account session; prepares installed models when asked to.
    virtual void restoreSession(bool prepareModels) = 0;
    virtual QCoro::Task<> shutdown() = 0;
    // Cancels the running service operation; the application model calls it as its shutdown begins.
    virtual void cancelForShutdown() = 0;
    // The interface text that names the memory the local models need.
    virtual QString hardwareRequirementsMessage() const = 0;
    // A named event of the capture pipeline for diagnostics ("capture_started", ...).
    virtual void recordEvent(const QString& name) = 0;
    // Models are being downloaded or installed.
    virtual bool downloading() const = 0;
    // The signed-in account; none while signed out.
    virtual std::optional<AccountIdentity> account() const = 0;
    // Ends a pending account verification (the account window has closed); never fails.
    virtual void clearVerification() = 0;

  signals:
    void downloadingChanged();
    void accountChanged();
};

// The application update model.
class UpdatesPort : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    ~UpdatesPort() override = default;
    virtual UpdateDisplay display() const = 0;
    // A check or the opening of a download runs.
    virtual bool busy() const = 0;
    // The user-facing message of the last failure.
    virtual std::optional<QString> error() const = 0;
    virtual void setOnAttempted(std::function<void(Instant)> hook) = 0;
    virtual void checkIfDue(bool automatic, std::optional<Instant> lastAttempt) = 0;
    // `quiet` for automatic checks, false for those the user asked for.
    virtual void check(bool quiet) = 0;
    virtual void openDownload() = 0;
    // The interface walk-through's sample state (only with checks off under "--ui-smoke-test").
    virtual void installUIPreview() = 0;
    virtual QCoro::Task<> shutdown() = 0;

  signals:
    void displayChanged();
    void busyChanged();
    void errorChanged();
};

// One engine process object (the inference runtime or the speech engine).
class EngineProcessPort {
  public:
    virtual ~EngineProcessPort() = default;
    // True only while it holds a child process that runs.
    virtual bool ownsRunningProcess() const = 0;
    // Closes the guardian's lease and waits for the exit (bounded by the process object's time-outs).
    virtual QCoro::Task<> stop() = 0;
    // Called on the GUI thread with the guardian's wait status whenever a started process ends.
    virtual void setOnExit(std::function<void(int status)> hook) = 0;
};

// The inference runtime's process.
class InferenceEnginePort : public EngineProcessPort {
  public:
    // Starts the runtime and returns its base address; throws EngineProcessError.
    virtual QString start(const BackendLaunch& launch) = 0;
};

// The speech engine's process: started, then polled until it is ready.
class SpeechEnginePort : public EngineProcessPort {
  public:
    struct Started {
        std::optional<RealtimeEndpoint> endpoint;
        QString errorKey;  // the interface key of the failure when there is no endpoint
    };
    virtual QCoro::Task<Started> start(SpeechLaunch launch) = 0;
};

class ClassroomRecordingWriter;

// The capture pipeline. Both calls block and run on the model's capture thread, never on the GUI thread.
class CapturePort {
  public:
    using Sink = std::function<void(AudioCaptureEvent)>;
    virtual ~CapturePort() = default;
    // Throws CaptureError when a stream cannot be opened. The sink runs on the audio thread.
    virtual void start(AudioSource source, SegmenterConfig config, Sink sink,
                       std::shared_ptr<ClassroomRecordingWriter> recording) = 0;
    // Returns after the sink received Finished; nothing when idle.
    virtual void stop() = 0;
};

// The floating subtitle window; built once by the model's factory and kept for the model's life. The app's
// SubtitlePresenter shows, hides and repaints it from the model's state.
class SubtitlePanelPort {
  public:
    struct Spec {
        double width = 1000;
        double height = 420;
        double backgroundOpacity = 0.95;
        QString title;
    };
    virtual ~SubtitlePanelPort() = default;
    virtual void showWithoutActivating() = 0;
    virtual void hide() = 0;
    virtual void setTitle(const QString& title) = 0;
    // Only a panel whose content is the subtitle surface takes these (false: something else is hosted).
    virtual bool hostsSubtitleSurface() const = 0;
    virtual void setBackgroundOpacity(double opacity) = 0;
    virtual void requestRepaint(bool shadow) = 0;
};
using SubtitlePanelFactory =
    std::function<std::unique_ptr<SubtitlePanelPort>(const SubtitlePanelPort::Spec&)>;

// A registration with a system notification; dropping it unregisters.
using ObserverToken = std::shared_ptr<void>;
using ObserverRegistrar = std::function<ObserverToken(std::function<void()> onNotification)>;
