#pragma once

#include "ZuvuruvUdar/ModelClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class AppModel;
class BackendProcess;
class CommerceModel;
class LogindSleepObserver;
class RealtimeSpeechProcess;
class AppDelegate;
class DesktopNoteExport;
class MainWindow;
class SummaryCoordinator;
class TerminationSignals;

// The application as the entry builds it: the one model with the desktop adapters, the delegate that
// owns termination, the main window, and the deferred presentation after launch.
class ApplicationShell final : public QObject {
    Q_OBJECT
  public:
    explicit ApplicationShell(const QStringList& arguments, QObject* parent = nullptr);
    ~ApplicationShell() override;

    void launch();
    // Brings the window titled "VintraOffline" to the front, or builds a new one when none exists.
    void presentMainWindow();

    AppModel* model() const { return model_.get(); }
    AppDelegate* delegate() const { return delegate_; }
    MainWindow* mainWindow() const { return window_; }
    DesktopNoteExport* noteExport() const { return noteExport_.get(); }
    // The service model behind the application model's port, for views that need more than the port.
    CommerceModel* commerce() const { return commerce_; }

  private:
    // The UI smoke test's walk, when the arguments ask for it and it has not started yet.
    void startSmokeWalk();

    QStringList arguments_;
    std::shared_ptr<DesktopNoteExport> noteExport_;
    std::shared_ptr<QPointer<AppModel>> modelSlot_;
    // The engine objects outlive the model, whose adapters refer to them.
    std::unique_ptr<BackendProcess> backend_;
    std::unique_ptr<RealtimeSpeechProcess> speech_;
    std::unique_ptr<LogindSleepObserver> sleep_;
    std::unique_ptr<AppModel> model_;
    QPointer<SummaryCoordinator> summaryJobs_;  // owned by the model
    CommerceModel* commerce_ = nullptr;         // owned by the model
    AppDelegate* delegate_ = nullptr;
    TerminationSignals* signals_ = nullptr;
    MainWindow* window_ = nullptr;  // owned; deleted before the model
    std::optional<QCoro::Task<>> smokeWalk_;
    std::shared_ptr<CancelToken> smokeWalkStop_ = CancelToken::make();
};
