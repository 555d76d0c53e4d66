#pragma once

// The application model's narrow view of its neighbours: only the operations and hooks the model calls
// or installs. The real services implement these; the model holds them for its whole life and works
// without any of them (a missing neighbour is simply not called), which keeps it testable headless.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "Services/InferenceClient.h"
#include "ZuvuruvUdar/Instant.h"
#include "ZuvuruvUdar/Library.h"

// Why a hook refused: cancelled (the model is gone, shutting down, or the work is moot) or a message.
struct HookFailure {
    bool cancelled = false;
    QString message;
};
using HookOutcome = std::optional<HookFailure>;  // nullopt: done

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
};

// Live translation of caption drafts.
class LiveTranslationPort {
  public:
    virtual ~LiveTranslationPort() = default;
    // Awaited before each translation request.
    virtual void setAuthorize(std::function<QCoro::Task<HookOutcome>()> authorize) = 0;
    virtual bool hasPendingWork() const = 0;
    virtual void reset() = 0;
};

// Installed model paths by role ("primary", "companion", "partialTranslation", "realtime").
struct RuntimeModels {
    std::map<QString, QString> paths;
    QString runtimeDirectory;
};

// The service model: account, model preparation, error catalogue.
class CommercePort {
  public:
    virtual ~CommercePort() = default;
    virtual quint64 physicalMemory() const = 0;
    virtual void setOnModelsReady(std::function<void(RuntimeModels)> hook) = 0;
    virtual void refreshErrorCatalogue() = 0;
    // Restores the account session; prepares installed models when asked to.
    virtual void restoreSession(bool prepareModels) = 0;
    virtual QCoro::Task<> shutdown() = 0;
};

// The application update model.
class UpdatesPort {
  public:
    virtual ~UpdatesPort() = default;
    virtual void setOnAttempted(std::function<void(Instant)> hook) = 0;
    virtual void checkIfDue(bool automatic, std::optional<Instant> lastAttempt) = 0;
    virtual QCoro::Task<> shutdown() = 0;
};

// One engine process object (the inference runtime or the speech engine).
class EngineProcessPort {
  public:
    virtual ~EngineProcessPort() = default;
    // True only while it holds a child process that runs.
    virtual bool ownsRunningProcess() const = 0;
    // Closes the guardian's lease and waits for the exit.
    virtual QCoro::Task<> stop() = 0;
};

// The realtime preview client of the speech engine.
class RealtimePreviewPort {
  public:
    virtual ~RealtimePreviewPort() = default;
    virtual void reset() = 0;
};

// The capture pipeline's stop, as the shutdown needs it.
class CapturePort {
  public:
    virtual ~CapturePort() = default;
    virtual QCoro::Task<> stop() = 0;
};

// The floating subtitle window; built once by the factory and kept for the model's life.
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
