#pragma once
// The service side of the application as the views see it: the signed-in account, the account forms'
// state (mode, slide challenge, verification error, code availability, password change), model
// preparation (operation, download flag and progress, models ready), the diagnostics upload and the
// messages shown to the user. One per process, on the GUI thread; it implements the application model's
// CommercePort.
//
// It owns the service client (on a service thread it starts), the keychain vault, the model installer and
// the diagnostics log. Every user-started service operation goes through the one runner run(): one at a
// time, an epoch that decides whether a result still counts, and one failure path that words the failure
// (the service's own text when its catalogue has one), writes a small report and raises the alert of the
// form that started it.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Model/AccountFeedback.h"
#include "Model/AccountFormMode.h"
#include "Model/ModelNeighbours.h"
#include "Services/AccountInput.h"
#include "Services/CommerceService.h"
#include "Services/DiagnosticReceipt.h"
#include "Services/DiagnosticRecorder.h"
#include "Services/DownloadingModelInstaller.h"
#include "Services/MainThreadRelay.h"
#include "Services/ModelInstaller.h"
#include "Services/SecretVault.h"
#include "Services/SerialExecutor.h"
#include "Services/ServiceClock.h"
#include "Services/ServiceThread.h"
#include "Services/SharedTask.h"
#include "Services/SlideChallenge.h"
#include "Services/TransportConfig.h"
#include "ZuvuruvUdar/AccountIdentity.h"
#include "ZuvuruvUdar/ServiceConfiguration.h"

// What tests put in place of the real collaborators; the application passes none.
struct CommerceModelSeams {
    std::function<ServiceConfiguration()> configuration;  // default: the environment's resource
    std::shared_ptr<SecretVault> vault;                    // default: the keychain
    std::optional<TransportConfig> transport;              // default: the system's trust store
    std::shared_ptr<const ServiceClock> clock;             // default: the system clock
    std::shared_ptr<ModelInstaller> installer;             // default: the downloading installer
    bool withoutInstaller = false;                         // no installer at all: preparations do nothing
    ModelInstallerSeams modelStore;                        // the downloading installer's clocks and disk
    std::shared_ptr<DiagnosticRecorder> diagnostics;       // default: the encrypted log, when the key reads
    std::optional<QString> diagnosticsPublicKeyPEM;        // default: <bin>/Resources/DiagnosticsPublicKey.pem
    std::optional<QStringList> arguments;                  // default: the process's command line
};

class CommerceModel final : public CommercePort {
    Q_OBJECT
  public:
    // The action of one operation: it receives the service client and the operation's cancellation.
    using Action = std::function<QCoro::Task<>(CommerceService& service, Cancel cancel)>;

    static constexpr std::uint64_t minimumMemoryBytes = 17179869184ULL;  // 2^34

    // `physicalMemory` defaults to the machine's installed memory.
    CommerceModel(QString dataDirectory, bool enabled, std::function<quint64()> physicalMemory = {},
                  CommerceModelSeams seams = {}, QObject* parent = nullptr);
    ~CommerceModel() override;

    // --- CommercePort ---------------------------------------------------------------------------------
    quint64 physicalMemory() const override;
    void setOnModelsReady(std::function<void(RuntimeModels)> hook) override { onModelsReady_ = std::move(hook); }
    void refreshErrorCatalogue() override;
    void restoreSession(bool prepareModels) override { restore(prepareModels); }
    QCoro::Task<> shutdown() override;
    void cancelForShutdown() override;
    QString hardwareRequirementsMessage() const override;
    void recordEvent(const QString& name) override;
    bool downloading() const override { return downloading_; }
    std::optional<AccountIdentity> account() const override { return account_; }
    void clearVerification() override;

    // --- state -----------------------------------------------------------------------------------------
    bool enabled() const { return enabled_; }
    bool busy() const { return busy_; }
    bool browserWaiting() const { return browserWaiting_; }
    const ModelInstallProgress& progress() const { return progress_; }
    const std::optional<SlideChallenge>& slideChallenge() const { return slideChallenge_; }
    const std::optional<QString>& verificationError() const { return verificationError_; }
    const QDateTime& codeAvailableAt() const { return codeAvailableAt_; }
    const std::optional<DiagnosticReceipt>& diagnosticReceipt() const { return diagnosticReceipt_; }
    int uploadCompleted() const { return uploadCompleted_; }
    int uploadTotal() const { return uploadTotal_; }
    AccountFormMode accountMode() const { return accountMode_; }
    bool showDiagnostics() const { return showDiagnostics_; }
    bool modelsReady() const { return modelsReady_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<AccountErrorAlert>& accountErrorAlert() const { return accountErrorAlert_; }
    const QUuid& accountFeedbackRevision() const { return accountFeedbackRevision_; }
    bool showChangePassword() const { return showChangePassword_; }
    bool passwordChangeSucceeded() const { return passwordChangeSucceeded_; }
    const QString& operation() const { return operation_; }
    bool restored() const { return restored_; }
    QString failureReportPath() const { return failureReportPath_; }
    // The service client; none when the configuration could not be loaded.
    CommerceService* service() const { return service_.get(); }
    // The model installer; none without a configuration or when built without one.
    ModelInstaller* installer() const { return installer_.get(); }
    AccountFeedbackSnapshot accountFeedbackSnapshot() const;

    void setShowDiagnostics(bool shown);
    // The account window writes false when the change-password form is closed.
    void setShowChangePassword(bool value);

    // --- the runner and the account feedback -----------------------------------------------------------
    void run(const QString& operation, std::optional<AccountAlertScope> scope, Action action);
    void presentAccountError(const QString& message, AccountAlertScope scope);
    void dismissAccountError(AccountAlertScope scope);
    void clearAccountFormFeedback();
    void clearCaptchaFeedback();

    // --- start-up, models, memory ----------------------------------------------------------------------
    void restore(bool prepareModelsAutomatically);
    void prepareModels();
    void clearCache();
    bool validateOfflineHardware();

    // --- account operations ----------------------------------------------------------------------------
    void login(const AccountInput& input, const QString& password);
    void changeAccountForm(AccountFormMode mode);
    void beginVerification(const AccountInput& input, std::optional<AccountPurpose> purpose = std::nullopt);
    void sendVerification(const AccountInput& input, double offset, std::optional<AccountPurpose> purpose = std::nullopt);
    void submitAccount(const AccountInput& input, const QString& password, const QString& code,
                       const std::optional<QString>& confirmation);
    void openChangePassword();
    void changePassword(const QString& oldPassword, const QString& newPassword, const QString& confirmation,
                        const QString& code);
    void confirmPasswordChange();
    void logout();
    QCoro::Task<> invalidateSession();

    // --- diagnostics and cancellation --------------------------------------------------------------------
    void uploadDiagnostics();
    // Cancels the running operation and abandons a sign-in still waiting for the service.
    void cancel();
    // The user text of a failed operation.
    static QString operationErrorMessage(const std::exception_ptr& failure);

    // --- interface previews (only with service access off under "--ui-smoke-test") ---------------------
    void installUIPreview();
    void installVerificationUIPreview(AccountFormMode mode, bool captcha);
    void installPrivacyUIPreview();
    // One sample challenge picture as PNG, or none when it cannot be encoded.
    static std::optional<QByteArray> previewPicture(int width, int height, bool piece);

  signals:
    void busyChanged();
    void operationChanged();
    void progressChanged();
    void modelsReadyChanged();
    // accountMode, slideChallenge, verificationError, codeAvailableAt, showChangePassword,
    // passwordChangeSucceeded.
    void accountFormChanged();
    // message, error, accountErrorAlert, accountFeedbackRevision.
    void feedbackChanged();
    // diagnosticReceipt, uploadCompleted, uploadTotal, showDiagnostics.
    void diagnosticsChanged();

  private:
    // Operation steps.
    QCoro::Task<> runOperation(QUuid token, QString operation, std::optional<AccountAlertScope> scope, Action action,
                               Cancel cancel);
    QCoro::Task<> reportFailure(QUuid token, QString operation, std::exception_ptr failure);
    void finishOperation(const QUuid& token);
    bool current(const QUuid& token) const { return epoch_ == token; }
    QCoro::Task<> applySnapshot();
    QCoro::Task<> restoreAction(CommerceService& service, Cancel cancel, bool prepareModelsAutomatically);
    QCoro::Task<> prepareAuthorizedModels(Cancel cancel);
    // The form feedback: the alert, the error and the message.
    void clearFormFeedback();
    // Presents a validation failure of typed input; false when there was none.
    template <typename Check>
    bool presentInvalidInput(AccountAlertScope scope, Check check);
    bool inPreviewSetting() const;
    QDateTime wallNow() const;
    QDateTime codeAvailableAfter(int seconds) const;
    AccountPurpose resolvedPurpose(std::optional<AccountPurpose> purpose) const;

    // Setters that notify only on a real change (the progress always notifies).
    void apply(const std::optional<AccountIdentity>& account);
    void setBusy(bool value);
    void setBrowserWaiting(bool value);
    void setDownloading(bool value);
    void setProgress(const ModelInstallProgress& value);
    void setSlideChallenge(const std::optional<SlideChallenge>& value);
    void setVerificationError(const std::optional<QString>& value);
    void setCodeAvailableAt(const QDateTime& value);
    void setDiagnosticReceipt(const std::optional<DiagnosticReceipt>& value);
    void setUploadCounts(int completed, int total);
    void setAccountMode(AccountFormMode value);
    void setModelsReady(bool value);
    void setMessage(const std::optional<QString>& value);
    void setError(const std::optional<QString>& value);
    void setAccountErrorAlert(const std::optional<AccountErrorAlert>& value);
    void setPasswordChangeSucceeded(bool value);
    void setOperation(const QString& value);

    std::optional<AccountIdentity> account_;
    bool busy_ = false;
    bool browserWaiting_ = false;
    bool downloading_ = false;
    ModelInstallProgress progress_;
    std::optional<SlideChallenge> slideChallenge_;
    std::optional<QString> verificationError_;
    QDateTime codeAvailableAt_;
    std::optional<DiagnosticReceipt> diagnosticReceipt_;
    int uploadCompleted_ = 0;
    int uploadTotal_ = 0;
    AccountFormMode accountMode_ = AccountFormMode::login;
    bool showDiagnostics_ = false;
    bool modelsReady_ = false;
    std::optional<QString> message_;
    std::optional<QString> error_;
    std::optional<AccountErrorAlert> accountErrorAlert_;
    QUuid accountFeedbackRevision_;
    bool showChangePassword_ = false;
    bool passwordChangeSucceeded_ = false;
    QString operation_;
    std::function<void(RuntimeModels)> onModelsReady_;

    const bool enabled_;
    const QStringList arguments_;
    const QString failureReportPath_;
    std::function<quint64()> physicalMemory_;
    std::shared_ptr<MainThreadRelay> relay_;
    std::shared_ptr<const ServiceClock> clock_;
    std::unique_ptr<SerialExecutor> files_;
    std::shared_ptr<DiagnosticRecorder> diagnostics_;
    std::shared_ptr<ModelInstaller> installer_;
    // The service client, then the thread it lives on: the thread stops before the client goes.
    std::unique_ptr<CommerceService> service_;
    std::unique_ptr<ServiceThread> serviceThread_;
    std::shared_ptr<SharedTask<void>> task_;
    QUuid epoch_;
    bool restored_ = false;
    // Every catalogue refresh still running; a new one is added, none is replaced or cancelled early.
    std::vector<std::shared_ptr<SharedTask<void>>> catalogueTasks_;
};
