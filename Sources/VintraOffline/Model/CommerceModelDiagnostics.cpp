// The service model's diagnostics events and upload, cancelling the running operation, and the user
// text of a failed operation.
#include "Model/CommerceModel.h"

#include "Model/OperationFailure.h"
#include "ZuvuruvUdar/L10n.h"

void CommerceModel::recordEvent(const QString& name) {
    if (!diagnostics_) return;
    // Not awaited: the log handles its own failures.
    auto recording = diagnostics_->record(name, QString(), QString(), std::nullopt, std::nullopt);
    Q_UNUSED(recording);
}

void CommerceModel::uploadDiagnostics() {
    setUploadCounts(0, 0);
    setDiagnosticReceipt(std::nullopt);
    run(L10n::t(QStringLiteral("ui.d97a2587deaef72c")), std::nullopt,
        [this](CommerceService& service, Cancel cancel) -> QCoro::Task<> {
            QPointer<CommerceModel> self = this;
            const QUuid token = epoch_;
            const CommerceService::UploadProgress progress = [relay = relay_, this, token](int done, int all) {
                relay->post([this, token, done, all] {
                    if (epoch_ == token) setUploadCounts(done, all);
                });
            };
            auto uploading = service.uploadDiagnostics(progress, cancel);
            const DiagnosticReceipt receipt = co_await uploading;
            if (!self) co_return;
            setDiagnosticReceipt(receipt);
            setMessage(L10n::t(QStringLiteral("ui.8a9e587c0aa4e681")));
        });
}

void CommerceModel::cancel() {
    if (task_) task_->cancel();
    if (service_) {
        auto abandoning = service_->cancelBrowserLogin();
        Q_UNUSED(abandoning);
    }
}

QString CommerceModel::operationErrorMessage(const std::exception_ptr& failure) {
    return OperationFailure::message(failure);
}
