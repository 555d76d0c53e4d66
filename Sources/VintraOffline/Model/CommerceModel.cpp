// The service model's construction, state, start-up entry, catalogue refresh, memory gate and shutdown.
#include "Model/CommerceModel.h"

#include "Services/DiagnosticLog.h"
#include "ZuvuruvUdar/BoundedFileRead.h"
#include "ZuvuruvUdar/ExecutableDirectory.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

#include "Platform/KeychainVault.h"
#include "Services/ServiceEnvironment.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelHardwareRequirements.h"

namespace {

template <typename T>
bool assign(T& field, const T& value) {
    if (field == value) return false;
    field = value;
    return true;
}

ServiceConfiguration environmentConfiguration() {
    return ServiceEnvironment::configuration(ServiceEnvironment::defaultEnvironment());
}

}  // namespace

namespace {

// The encrypted log in "<data directory>/Diagnostics", or none when the public key cannot be read or is
// refused: the service then runs without diagnostics.
std::shared_ptr<DiagnosticRecorder> diagnosticLog(const QString& dataDirectory, const CommerceModelSeams& seams) {
    try {
        const QString pem = seams.diagnosticsPublicKeyPEM
                                ? *seams.diagnosticsPublicKeyPEM
                                : QString::fromUtf8(readFileBounded(
                                      executableDirectory() + QStringLiteral("/Resources/DiagnosticsPublicKey.pem"), 4096));
        return std::make_shared<DiagnosticLog>(dataDirectory + QStringLiteral("/Diagnostics"), pem, seams.clock
                                                   ? seams.clock
                                                   : std::make_shared<SystemServiceClock>());
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

CommerceModel::CommerceModel(QString dataDirectory, bool enabled, std::function<quint64()> physicalMemory,
                             CommerceModelSeams seams, QObject* parent)
    : CommercePort(parent),
      codeAvailableAt_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      accountFeedbackRevision_(freshUuid()),
      enabled_(enabled),
      arguments_(seams.arguments ? *seams.arguments : QCoreApplication::arguments()),
      failureReportPath_(dataDirectory + QStringLiteral("/last-operation-error.json")),
      physicalMemory_(physicalMemory ? std::move(physicalMemory)
                                     : [] { return ModelHardwareRequirements::installedMemoryBytes(); }),
      relay_(std::make_shared<MainThreadRelay>(this)),
      clock_(seams.clock ? seams.clock : std::make_shared<SystemServiceClock>()),
      files_(std::make_unique<SerialExecutor>("commerce-files")),
      epoch_(freshUuid()) {
    progress_.stage = L10n::t(QStringLiteral("ui.3f66ed8b58cd906f"));
    std::optional<ServiceConfiguration> configuration;
    try {
        configuration = seams.configuration ? seams.configuration() : environmentConfiguration();
    } catch (const std::exception&) {
        // Without a usable configuration the service is unavailable; the application keeps running.
        error_ = L10n::t(QStringLiteral("ui.2c91b523b9a4cb43"));
        return;
    }
    std::shared_ptr<SecretVault> vault =
        seams.vault ? seams.vault : std::make_shared<KeychainVault>(QString::fromLatin1(AppBuild::keychainService));
    if (enabled_) diagnostics_ = seams.diagnostics ? seams.diagnostics : diagnosticLog(dataDirectory, seams);
    serviceThread_ = std::make_unique<ServiceThread>("commerce-service");
    service_ = std::make_unique<CommerceService>(*configuration, std::move(vault), seams.transport.value_or(TransportConfig()),
                                                 diagnostics_, dataDirectory + QStringLiteral("/models"), clock_,
                                                 serviceThread_->context());
    if (seams.installer) {
        installer_ = seams.installer;
    } else if (!seams.withoutInstaller) {
        installer_ = std::make_shared<DownloadingModelInstaller>(
            *service_, *configuration, dataDirectory + QStringLiteral("/models"), seams.transport.value_or(TransportConfig()),
            physicalMemory_, seams.modelStore);
    }
    if (diagnostics_) recordEvent(QStringLiteral("app_start"));
    if (enabled_) refreshErrorCatalogue();
}

CommerceModel::~CommerceModel() {
    relay_->close();
    // The installer's threads end first: nothing of it may reach the service client once that goes.
    installer_.reset();
    // Nothing may run on the service thread while its client goes.
    serviceThread_.reset();
    service_.reset();
}

quint64 CommerceModel::physicalMemory() const {
    return physicalMemory_();
}

AccountFeedbackSnapshot CommerceModel::accountFeedbackSnapshot() const {
    return {error_, message_, verificationError_, accountFeedbackRevision_};
}

QDateTime CommerceModel::wallNow() const {
    return QDateTime::fromMSecsSinceEpoch(clock_->now().wallMs, Qt::UTC);
}

// --- start-up and the error catalogue ------------------------------------------------------------------

void CommerceModel::restore(bool prepareModelsAutomatically) {
    if (restored_ || !enabled_) return;
    restored_ = true;
    run(L10n::t(QStringLiteral("ui.2757a4ceb9f55943")), std::nullopt,
        [this, prepareModelsAutomatically](CommerceService& service, Cancel cancel) {
            return restoreAction(service, std::move(cancel), prepareModelsAutomatically);
        });
}

void CommerceModel::refreshErrorCatalogue() {
    if (!enabled_ || !service_) return;
    std::erase_if(catalogueTasks_, [](const auto& task) { return task->finished(); });
    CommerceService* service = service_.get();
    catalogueTasks_.push_back(SharedTask<void>::start(
        this, [service](Cancel cancel) { return service->errorMessages().prepare(true, std::move(cancel)); }));
}

// --- memory ------------------------------------------------------------------------------------------------

QString CommerceModel::hardwareRequirementsMessage() const {
    const double gibibytes = static_cast<double>(physicalMemory()) / 1073741824.0;
    const double tenths = std::floor(gibibytes * 10.0) / 10.0;
    const bool whole = std::floor(tenths) == tenths;
    return L10n::t(QStringLiteral("models.memoryDetails"), L10n::locale().toString(tenths, 'f', whole ? 0 : 1));
}

bool CommerceModel::validateOfflineHardware() {
    setAccountErrorAlert(std::nullopt);
    setError(std::nullopt);
    setMessage(std::nullopt);
    if (physicalMemory() < minimumMemoryBytes) {
        presentAccountError(CommerceError::insufficientPhysicalMemory().errorDescription(), AccountAlertScope::account);
        return false;
    }
    return true;
}

// --- shutdown ----------------------------------------------------------------------------------------------

void CommerceModel::cancelForShutdown() {
    if (task_) task_->cancel();
}

QCoro::Task<> CommerceModel::shutdown() {
    QPointer<CommerceModel> self = this;
    const auto refreshes = catalogueTasks_;
    for (const auto& task : refreshes) task->cancel();
    if (service_) {
        auto cancelling = service_->errorMessages().cancel();
        co_await cancelling;
        if (!self) co_return;
    }
    for (const auto& task : refreshes) {
        auto waiting = task->wait(nullptr);
        co_await waiting;
        if (!self) co_return;
    }
    epoch_ = freshUuid();
    if (const auto running = task_) {
        running->cancel();
        auto waiting = running->wait(nullptr);
        co_await waiting;
        if (!self) co_return;
    }
    if (installer_) {
        auto cleaning = installer_->cleanupRuntime();
        co_await cleaning;
    }
}

// --- setters -------------------------------------------------------------------------------------------------

void CommerceModel::apply(const std::optional<AccountIdentity>& account) {
    if (assign(account_, account)) emit accountChanged();
}
void CommerceModel::setBusy(bool value) {
    if (assign(busy_, value)) emit busyChanged();
}
void CommerceModel::setBrowserWaiting(bool value) {
    if (assign(browserWaiting_, value)) emit operationChanged();
}
void CommerceModel::setDownloading(bool value) {
    if (assign(downloading_, value)) emit downloadingChanged();
}
void CommerceModel::setProgress(const ModelInstallProgress& value) {
    progress_ = value;
    emit progressChanged();
}
void CommerceModel::setSlideChallenge(const std::optional<SlideChallenge>& value) {
    if (assign(slideChallenge_, value)) emit accountFormChanged();
}
void CommerceModel::setVerificationError(const std::optional<QString>& value) {
    if (assign(verificationError_, value)) emit accountFormChanged();
}
void CommerceModel::setCodeAvailableAt(const QDateTime& value) {
    if (assign(codeAvailableAt_, value)) emit accountFormChanged();
}
void CommerceModel::setDiagnosticReceipt(const std::optional<DiagnosticReceipt>& value) {
    if (assign(diagnosticReceipt_, value)) emit diagnosticsChanged();
}
void CommerceModel::setUploadCounts(int completed, int total) {
    const bool changed = assign(uploadCompleted_, completed) | assign(uploadTotal_, total);
    if (changed) emit diagnosticsChanged();
}
void CommerceModel::setShowDiagnostics(bool shown) {
    if (assign(showDiagnostics_, shown)) emit diagnosticsChanged();
}
void CommerceModel::setAccountMode(AccountFormMode value) {
    if (assign(accountMode_, value)) emit accountFormChanged();
}
void CommerceModel::setModelsReady(bool value) {
    if (assign(modelsReady_, value)) emit modelsReadyChanged();
}
void CommerceModel::setMessage(const std::optional<QString>& value) {
    if (assign(message_, value)) emit feedbackChanged();
}
void CommerceModel::setError(const std::optional<QString>& value) {
    if (assign(error_, value)) emit feedbackChanged();
}
void CommerceModel::setAccountErrorAlert(const std::optional<AccountErrorAlert>& value) {
    if (assign(accountErrorAlert_, value)) emit feedbackChanged();
}
void CommerceModel::setShowChangePassword(bool value) {
    if (assign(showChangePassword_, value)) emit accountFormChanged();
}
void CommerceModel::setPasswordChangeSucceeded(bool value) {
    if (assign(passwordChangeSucceeded_, value)) emit accountFormChanged();
}
void CommerceModel::setOperation(const QString& value) {
    if (assign(operation_, value)) emit operationChanged();
}
