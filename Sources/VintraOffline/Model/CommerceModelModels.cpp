// The service model's start-up restore and model preparation, and clearing the downloaded models.
#include "Model/CommerceModel.h"

#include "ZuvuruvUdar/L10n.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

void checkCancel(const Cancel& cancel) {
    if (cancel) cancel->check();
}

}  // namespace

QCoro::Task<> CommerceModel::restoreAction(CommerceService& service, Cancel cancel, bool prepareModelsAutomatically) {
    QPointer<CommerceModel> self = this;
    if (installer_) {
        try {
            auto cleaning = installer_->cleanAbandonedRuntime();
            co_await cleaning;
        } catch (...) {
            // Directories left by earlier runs are removed another time.
        }
        if (!self) co_return;
    }
    auto restoring = service.restore(cancel);
    const std::optional<AccountIdentity> identity = co_await restoring;
    if (!self) co_return;
    apply(identity);
    if (!account_) co_return;
    checkCancel(cancel);
    if (!prepareModelsAutomatically) co_return;
    setOperation(text("ui.e2d5711348611e38"));
    auto preparing = prepareAuthorizedModels(cancel);
    co_await preparing;
}

QCoro::Task<> CommerceModel::prepareAuthorizedModels(Cancel cancel) {
    if (physicalMemory() < minimumMemoryBytes) throw CommerceError::insufficientPhysicalMemory();
    if (!installer_) co_return;
    checkCancel(cancel);
    QPointer<CommerceModel> self = this;
    setModelsReady(false);
    setDownloading(true);
    const QUuid token = epoch_;
    // Called on the installer's threads; each value becomes one call on this thread, applied only while
    // this preparation is current.
    const ModelInstaller::Progress progress = [relay = relay_, this, token](ModelInstallProgress value) {
        relay->post([this, token, value] {
            if (epoch_ == token && downloading_) setProgress(value);
        });
    };
    auto preparing = installer_->prepare(progress, cancel);
    const RuntimeModels models = co_await preparing;
    if (!self) co_return;
    checkCancel(cancel);
    setModelsReady(true);
    setMessage(text("ui.66b9afcd9b6f4e6a"));
    if (onModelsReady_) onModelsReady_(models);
}

void CommerceModel::prepareModels() {
    if (busy_) return;
    if (!validateOfflineHardware()) return;
    run(text("ui.e2d5711348611e38"), AccountAlertScope::account,
        [this](CommerceService&, Cancel cancel) { return prepareAuthorizedModels(std::move(cancel)); });
}

void CommerceModel::clearCache() {
    run(text("ui.79ba3bae620ff176"), std::nullopt, [this](CommerceService&, Cancel cancel) -> QCoro::Task<> {
        QPointer<CommerceModel> self = this;
        if (installer_) {
            auto clearing = installer_->clearCache(cancel);
            co_await clearing;
            if (!self) co_return;
        }
        setMessage(text("ui.15df8ae62431142d"));
    });
}
