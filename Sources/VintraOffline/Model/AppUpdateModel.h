#pragma once
// The application update as the views see it: what the last check found, whether a check or the
// opening of a download runs and the message of the last failure. One per process, on the GUI thread;
// it implements the application model's UpdatesPort. It builds the update service (on a thread of its
// own) whatever `enabled` says, runs one check or download at a time as a task holding the model by
// QPointer, and tells the application model of every attempt through `onAttempted`.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Model/ModelNeighbours.h"
#include "Platform/PlatformServices.h"
#include "Services/AppUpdateService.h"
#include "Services/ServiceClock.h"
#include "Services/ServiceThread.h"
#include "Services/SharedTask.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"
#include "ZuvuruvUdar/UpdateConfiguration.h"

// What tests put in place of the real collaborators; the application passes only its clock.
struct AppUpdateModelSeams {
    std::function<ServiceConfiguration()> serviceConfiguration;  // default: the environment's resource
    std::function<UpdateConfiguration()> updateConfiguration;    // default: the shipped resource
    std::optional<TransportConfig> transport;                    // default: the system's trust store
    std::shared_ptr<ModelClock> clock;                           // default: the system clock
    std::shared_ptr<const ServiceClock> serviceClock;            // default: the system clock
    std::shared_ptr<PlatformServices> platform;                  // default: the desktop
    std::optional<QStringList> arguments;                        // default: the process's command line
};

class AppUpdateModel final : public UpdatesPort {
    Q_OBJECT
  public:
    static constexpr double checkIntervalSeconds = 86400;
    // A last attempt further ahead than this means the clock went back.
    static constexpr double clockSetBackSeconds = 3600;

    explicit AppUpdateModel(bool enabled, AppUpdateModelSeams seams = {}, QObject* parent = nullptr);
    ~AppUpdateModel() override;

    // --- UpdatesPort -----------------------------------------------------------------------------------
    UpdateDisplay display() const override { return display_; }
    bool busy() const override { return busy_; }
    std::optional<QString> error() const override { return error_; }
    void setOnAttempted(std::function<void(Instant)> hook) override { onAttempted_ = std::move(hook); }
    // A quiet check when `automatic` is on and the last attempt is a day old or lies over an hour ahead.
    void checkIfDue(bool automatic, std::optional<Instant> lastAttempt) override;
    void check(bool quiet) override;
    void openDownload() override;
    void installUIPreview() override;
    // Cancels the running task and the request, and waits until the task has ended; no message results.
    QCoro::Task<> shutdown() override;

    bool enabled() const { return enabled_; }
    // None when building it failed.
    AppUpdateService* service() const { return service_.get(); }

    // The message of a failed check: a service error's own redacted text; for a connection failure or
    // any other error one text for automatic checks and one for requested ones.
    static QString checkFailureMessage(const std::exception_ptr& failure, bool quiet);

  private:
    QCoro::Task<> runCheck(bool quiet, Cancel cancel);
    QCoro::Task<> runDownload(Cancel cancel);
    void setDisplay(const UpdateDisplay& value);
    void setBusy(bool value);
    void setError(const std::optional<QString>& value);

    UpdateDisplay display_;
    bool busy_ = false;
    std::optional<QString> error_;
    std::function<void(Instant)> onAttempted_;

    const bool enabled_;
    const QStringList arguments_;
    std::shared_ptr<ModelClock> clock_;
    std::shared_ptr<PlatformServices> platform_;
    // The service, then the thread it lives on: the thread stops before the service goes.
    std::unique_ptr<AppUpdateService> service_;
    std::unique_ptr<ServiceThread> serviceThread_;
    std::shared_ptr<SharedTask<void>> task_;
};
