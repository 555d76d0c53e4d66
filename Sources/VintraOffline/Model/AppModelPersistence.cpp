// The library's way to disk: the debounced save, the immediate flush, the storage retry and the last
// write at shutdown. Every write goes through the storage actor, one after another.
#include <QPointer>

#include "Model/AppModel.h"
#include "ZuvuruvUdar/CanonicalUuid.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr double saveDebounceSeconds = 0.45;

QString writeFailure(const QString& key, const QString& description) {
    return L10n::t(key, ModelDisplayPrivacy::userFacing(description));
}

}  // namespace

void AppModel::save() {
    if (storageError_) return;
    setHasUnsavedChanges(true);
    setSaveRevision(saveRevision_ + 1);
    // A deletion writes its own next library; a snapshot written meanwhile could bring the deleted
    // lectures back. The deletion saves again when it ends if the revision moved.
    if (deleting_) return;
    if (saveCancel_) saveCancel_->cancel();
    saveCancel_ = CancelToken::make();
    saveTask_.emplace(debouncedSave(library_, saveRevision_, saveCancel_));
}

QCoro::Task<> AppModel::debouncedSave(Library snapshot, qint64 revision, std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    auto clock = clock_;  // the frame keeps the clock of a pending sleep alive
    if (!co_await sleepFor(*clock, saveDebounceSeconds, token)) co_return;
    if (!self || token->cancelled()) co_return;
    // A storage error may have been raised while this request slept (a flush or the deletion failed),
    // and a newer request, or the retry, writes a newer state than this snapshot.
    if (self->storageError_ || self->saveRevision_ != revision) co_return;
    const BackgroundStorage::Outcome outcome =
        co_await self->backgroundStorage_->saveLibrary(std::move(snapshot), false);
    if (!self) co_return;
    if (outcome.ok) {
        if (self->saveRevision_ == revision) {
            self->setHasUnsavedChanges(false);
            self->setLastSavedAt(self->clock_->now());
        }
    } else if (!token->cancelled()) {
        self->setStorageError(writeFailure(QStringLiteral("ui.c64e20a768cec422"), outcome.error));
    }
}

QCoro::Task<> AppModel::flushPersistence() {
    QPointer<AppModel> self = this;
    if (saveCancel_) saveCancel_->cancel();
    if (storageError_) co_return;
    const qint64 revision = saveRevision_;
    const BackgroundStorage::Outcome outcome = co_await backgroundStorage_->saveLibrary(library_, false);
    if (!self) co_return;
    if (outcome.ok) {
        if (saveRevision_ == revision) {
            setHasUnsavedChanges(false);
            setLastSavedAt(clock_->now());
        }
    } else {
        setStorageError(writeFailure(QStringLiteral("ui.c64e20a768cec422"), outcome.error));
    }
}

QCoro::Task<> AppModel::retryStorage() {
    QPointer<AppModel> self = this;
    // Raising the revision first keeps any older write that is still on its way from marking the library
    // clean after this one; the pending debounced request is superseded by this write.
    setSaveRevision(saveRevision_ + 1);
    const qint64 revision = saveRevision_;
    if (saveCancel_) saveCancel_->cancel();
    std::optional<Library> current;
    if (loadedLibrary_) current = library_;
    const BackgroundStorage::RetryOutcome outcome = co_await backgroundStorage_->reloadAndSave(current);
    if (!self) co_return;
    if (outcome.loadError) {
        setStorageError(writeFailure(QStringLiteral("ui.1ed9f77c6cadaff6"), *outcome.loadError));
        co_return;
    }
    if (outcome.loaded) {
        setLibrary(*outcome.loaded);
        setLoadedLibrary(true);
    }
    if (!outcome.save.ok) {
        setStorageError(writeFailure(QStringLiteral("ui.1ed9f77c6cadaff6"), outcome.save.error));
        co_return;
    }
    setStorageError(std::nullopt);
    if (saveRevision_ == revision) setHasUnsavedChanges(false);
    setLastSavedAt(clock_->now());
    // Edits made while the retry ran are not in the file yet.
    if (!(library_ == outcome.written)) save();
}

QCoro::Task<> AppModel::writeAtShutdown() {
    QPointer<AppModel> self = this;
    if (!storageError_) {
        co_await flushPersistence();
        co_return;
    }
    // library.json could not be read at start-up: it is never overwritten, and the in-memory library
    // holds nothing of it worth keeping.
    if (!loadedLibrary_ || !hasUnsavedChanges_) co_return;
    const BackgroundStorage::Outcome regular = co_await backgroundStorage_->saveLibrary(library_, false);
    if (!self) co_return;
    if (regular.ok) {
        setStorageError(std::nullopt);
        setHasUnsavedChanges(false);
        setLastSavedAt(clock_->now());
        co_return;
    }
    // Keep the edits beside the library rather than lose them; library.json stays as it is.
    const QString name = QStringLiteral("library.unsaved-%1.json").arg(canonicalUuidText(freshUuid()));
    co_await backgroundStorage_->writeLibraryCopy(library_, name);
}
