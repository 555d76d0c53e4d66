#include "Model/AppUpdateModel.h"

#include <QCoreApplication>
#include <QPointer>

#include "Platform/DesktopPlatformServices.h"
#include "Services/ConsoleLine.h"
#include "Services/ServiceCancellation.h"
#include "Services/ServiceEnvironment.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/CommerceError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

bool isConnectionFailure(CommerceError::Case which) {
    switch (which) {
        case CommerceError::Case::network:
        case CommerceError::Case::offline:
        case CommerceError::Case::timedOut:
        case CommerceError::Case::connectionLost:
        case CommerceError::Case::serverUnreachable:
            return true;
        default:
            return false;
    }
}

}  // namespace

AppUpdateModel::AppUpdateModel(bool enabled, AppUpdateModelSeams seams, QObject* parent)
    : UpdatesPort(parent),
      display_(QString::fromLatin1(AppBuild::version)),
      enabled_(enabled),
      arguments_(seams.arguments ? *seams.arguments : QCoreApplication::arguments()),
      clock_(seams.clock ? seams.clock : std::shared_ptr<ModelClock>(makeSystemModelClock())),
      platform_(seams.platform ? seams.platform : std::make_shared<DesktopPlatformServices>()) {
    serviceThread_ = std::make_unique<ServiceThread>("update-service");
    try {
        const ServiceConfiguration service =
            seams.serviceConfiguration ? seams.serviceConfiguration()
                                       : ServiceEnvironment::configuration(ServiceEnvironment::defaultEnvironment());
        const UpdateConfiguration updates =
            seams.updateConfiguration ? seams.updateConfiguration() : AppUpdateService::configuration();
        service_ = std::make_unique<AppUpdateService>(
            service, updates, QString::fromLatin1(AppBuild::version), seams.transport.value_or(TransportConfig()),
            seams.serviceClock ? seams.serviceClock : std::make_shared<SystemServiceClock>(),
            serviceThread_->context());
    } catch (const std::exception&) {
        // Without a usable configuration there is no update check; why is neither shown nor logged.
        error_ = L10n::t(QStringLiteral("ui.ba1a4a79d224dea2"));
    }
}

AppUpdateModel::~AppUpdateModel() {
    // Nothing may run on the service thread while its service goes.
    serviceThread_.reset();
    service_.reset();
}

void AppUpdateModel::checkIfDue(bool automatic, std::optional<Instant> lastAttempt) {
    if (!automatic || !enabled_) return;
    if (lastAttempt) {
        const double elapsed = clock_->now().secondsSinceReferenceDate - lastAttempt->secondsSinceReferenceDate;
        if (elapsed < checkIntervalSeconds && elapsed >= -clockSetBackSeconds) return;
    }
    check(true);
}

void AppUpdateModel::check(bool quiet) {
    if (busy_ || !service_) return;
    if (!enabled_) {
        setError(L10n::t(QStringLiteral("ui.6b8d2c2992237d26")));
        return;
    }
    setBusy(true);
    setError(std::nullopt);
    if (onAttempted_) onAttempted_(clock_->now());
    task_ = SharedTask<void>::start(this, [this, quiet](Cancel cancel) { return runCheck(quiet, std::move(cancel)); });
}

QCoro::Task<> AppUpdateModel::runCheck(bool quiet, Cancel cancel) {
    QPointer<AppUpdateModel> self = this;
    AppUpdateService* service = service_.get();
    std::optional<UpdateDisplay> found;
    std::exception_ptr failure;
    try {
        auto checking = service->check(cancel);
        found.emplace(co_await checking);
    } catch (const OperationCancelled&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (found) {
        setDisplay(*found);
    } else if (failure) {
        UpdateDisplay kept = display_;
        kept.canDownload = false;
        setDisplay(kept);
        const QString message = checkFailureMessage(failure, quiet);
        setError(message);
        writeConsoleLine(QStringLiteral("[Update] check_failed message=") + message);
    }
    setBusy(false);
}

QString AppUpdateModel::checkFailureMessage(const std::exception_ptr& failure, bool quiet) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const CommerceError& error) {
        if (!isConnectionFailure(error.which())) return ModelDisplayPrivacy::userFacing(error.errorDescription());
    } catch (...) {
    }
    return L10n::t(quiet ? QStringLiteral("ui.300dc89361b10fbc") : QStringLiteral("ui.12466ad737e16294"));
}

void AppUpdateModel::openDownload() {
    if (!enabled_ || busy_ || !service_ || !display_.canDownload) return;
    setBusy(true);
    setError(std::nullopt);
    task_ = SharedTask<void>::start(this, [this](Cancel cancel) { return runDownload(std::move(cancel)); });
}

QCoro::Task<> AppUpdateModel::runDownload(Cancel cancel) {
    QPointer<AppUpdateModel> self = this;
    AppUpdateService* service = service_.get();
    bool failed = false;
    try {
        auto asking = service->downloadURL(cancel);
        const QUrl url = co_await asking;
        if (!self) co_return;
        cancel->check();
        if (!platform_->openUrl(url)) failed = true;
    } catch (const OperationCancelled&) {
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // Whatever refused the address, the user is told only that the download could not be opened.
    if (failed) setError(L10n::t(QStringLiteral("ui.dc9ab65d7f91dc1d")));
    setBusy(false);
}

QCoro::Task<> AppUpdateModel::shutdown() {
    QPointer<AppUpdateModel> self = this;
    const std::shared_ptr<SharedTask<void>> task = task_;
    if (task) task->cancel();
    if (service_) {
        auto cancelling = service_->cancel();
        co_await cancelling;
        if (!self) co_return;
    }
    if (task) {
        try {
            auto waiting = task->wait(nullptr);
            co_await waiting;
        } catch (...) {
            // Cancellation is how the task was asked to end.
        }
    }
}

void AppUpdateModel::installUIPreview() {
    if (enabled_ || !arguments_.contains(QStringLiteral("--ui-smoke-test"))) return;
    UpdateDisplay preview = display_;
    preview.state = UpdateDisplay::State::notPublished;
    setDisplay(preview);
    setError(std::nullopt);
}

void AppUpdateModel::setDisplay(const UpdateDisplay& value) {
    if (display_ == value) return;
    display_ = value;
    emit displayChanged();
}

void AppUpdateModel::setBusy(bool value) {
    if (busy_ == value) return;
    busy_ = value;
    emit busyChanged();
}

void AppUpdateModel::setError(const std::optional<QString>& value) {
    if (error_ == value) return;
    error_ = value;
    emit errorChanged();
}
