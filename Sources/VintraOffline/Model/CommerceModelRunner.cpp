// The service model's one operation runner and the account feedback it raises.
#include "Model/CommerceModel.h"

#include "Model/OperationFailure.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/PrivateCommerceFiles.h"

void CommerceModel::run(const QString& operation, std::optional<AccountAlertScope> scope, Action action) {
    if (busy_ || !service_) return;
    if (!enabled_) {
        setMessage(L10n::t(QStringLiteral("ui.de282853c4a66d28")));
        return;
    }
    epoch_ = freshUuid();
    const QUuid token = epoch_;
    setBusy(true);
    setOperation(operation);
    setError(std::nullopt);
    setMessage(std::nullopt);
    if (scope) setAccountErrorAlert(std::nullopt);
    task_ = SharedTask<void>::start(this, [this, token, operation, scope, action = std::move(action)](Cancel cancel) {
        return runOperation(token, operation, scope, action, std::move(cancel));
    });
}

QCoro::Task<> CommerceModel::runOperation(QUuid token, QString operation, std::optional<AccountAlertScope> scope,
                                          Action action, Cancel cancel) {
    QPointer<CommerceModel> self = this;
    std::exception_ptr failure;
    bool cancelled = false;
    try {
        auto acting = action(*service_, cancel);
        co_await acting;
    } catch (const OperationCancelled&) {
        cancelled = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (cancelled) {
        if (current(token))
            setMessage(L10n::t(downloading_ ? QStringLiteral("ui.067361a055fb1792") : QStringLiteral("ui.83f4727f2b4672a6")));
    } else if (failure && current(token)) {
        auto reporting = reportFailure(token, operation, failure);
        co_await reporting;
        if (!self) co_return;
    }
    if (!cancelled && current(token) && scope && error_) presentAccountError(*error_, *scope);
    finishOperation(token);
}

QCoro::Task<> CommerceModel::reportFailure(QUuid token, QString operation, std::exception_ptr failure) {
    QPointer<CommerceModel> self = this;
    const QByteArray report = OperationFailure::report(operation, progress_.stage, failure, wallNow());
    const QString path = failureReportPath_;
    auto writing = files_->run([report, path] {
        try {
            PrivateCommerceFiles::atomic(report, path);
        } catch (...) {
            // The report only helps support; a failure to write it changes nothing for the user.
        }
        return true;
    });
    co_await writing;
    if (!self) co_return;
    setError(operationErrorMessage(failure));
    auto asking = service_->errorMessages().text(failure);
    const std::optional<QString> serviceText = co_await asking;
    if (!self) co_return;
    if (serviceText && current(token)) setError(ModelDisplayPrivacy::userFacing(*serviceText));
    if (OperationFailure::isAuthenticationRequired(failure)) {
        auto invalidating = invalidateSession();
        co_await invalidating;
    } else {
        auto applying = applySnapshot();
        co_await applying;
    }
}

void CommerceModel::finishOperation(const QUuid& token) {
    if (!current(token)) return;
    setBusy(false);
    setDownloading(false);
    setBrowserWaiting(false);
    setOperation(QString());
}

QCoro::Task<> CommerceModel::applySnapshot() {
    if (!service_) co_return;
    QPointer<CommerceModel> self = this;
    auto reading = service_->snapshot();
    const CommerceService::Snapshot snapshot = co_await reading;
    if (self) apply(snapshot.account);
}

void CommerceModel::presentAccountError(const QString& message, AccountAlertScope scope) {
    accountFeedbackRevision_ = freshUuid();
    error_ = message;
    accountErrorAlert_ = AccountErrorAlert{freshUuid(), scope, message};
    emit feedbackChanged();
}

void CommerceModel::dismissAccountError(AccountAlertScope scope) {
    if (accountErrorAlert_ && accountErrorAlert_->scope == scope) setAccountErrorAlert(std::nullopt);
}

void CommerceModel::clearAccountFormFeedback() {
    setError(std::nullopt);
    setMessage(std::nullopt);
    dismissAccountError(AccountAlertScope::account);
}

void CommerceModel::clearCaptchaFeedback() {
    setVerificationError(std::nullopt);
    setError(std::nullopt);
    dismissAccountError(AccountAlertScope::verification);
}
