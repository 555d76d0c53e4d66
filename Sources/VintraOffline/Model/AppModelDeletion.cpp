// Deleting lectures: one guarded job that writes the next library before the model shows it.
#include <QPointer>

#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

constexpr int maxDeletionIds = 5000;

// The selection after the targets are gone: the first survivor after the selected lecture, else the
// nearest survivor before it, else none. A selected lecture that survives stays selected.
std::optional<QUuid> successorSelection(const Library& library, const QSet<QUuid>& targets) {
    if (!library.selectedID || !targets.contains(*library.selectedID)) return library.selectedID;
    const auto& lectures = library.lectures;
    qsizetype position = 0;
    for (qsizetype i = 0; i < qsizetype(lectures.size()); ++i) {
        if (lectures[i].id == *library.selectedID) {
            position = i;
            break;
        }
    }
    for (qsizetype i = position + 1; i < qsizetype(lectures.size()); ++i) {
        if (!targets.contains(lectures[i].id)) return lectures[i].id;
    }
    for (qsizetype i = position - 1; i >= 0; --i) {
        if (!targets.contains(lectures[i].id)) return lectures[i].id;
    }
    return std::nullopt;
}

Library withoutTargets(Library library, const QSet<QUuid>& targets) {
    library.selectedID = successorSelection(library, targets);
    library.lectures.removeIf([&](const Lecture& lecture) { return targets.contains(lecture.id); });
    return library;
}

}  // namespace

QCoro::Task<bool> AppModel::deleteLectures(QSet<QUuid> ids) {
    QPointer<AppModel> self = this;
    if (deleting_ || captureBusy() || pendingCount() != 0 || storageError_ || ids.isEmpty() ||
        ids.size() > maxDeletionIds) {
        co_return false;
    }
    setDeleting(true);
    deletionDone_ = CancelToken::make();
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    const bool removed = co_await performDeletion(std::move(ids));
    if (self && deletionDone_) {
        deletionDone_->cancel();
        deletionDone_.reset();
    }
    co_return removed;
}

QCoro::Task<bool> AppModel::performDeletion(QSet<QUuid> ids) {
    QPointer<AppModel> self = this;
    const qint64 revisionAtStart = saveRevision_;
    // In every outcome: the flag goes down, and edits made during the deletion are saved.
    auto finish = [self, revisionAtStart](bool result) {
        if (!self) return result;
        self->setDeleting(false);
        if (self->saveRevision_ != revisionAtStart) self->save();
        return result;
    };

    QSet<QUuid> targets;
    for (const Lecture& lecture : library_.lectures) {
        if (ids.contains(lecture.id)) targets.insert(lecture.id);
    }
    if (targets.isEmpty()) co_return finish(false);

    co_await flushPersistence();
    if (!self) co_return false;
    if (storageError_) co_return finish(false);

    // Built from the library as it is after the flush, so a change that landed during it is kept.
    const qint64 revisionBeforeWrite = saveRevision_;
    Library next = withoutTargets(library_, targets);
    const BackgroundStorage::Outcome outcome = co_await backgroundStorage_->saveLibrary(next, false);
    if (!self) co_return false;
    if (!outcome.ok) {
        setStorageError(
            L10n::t(QStringLiteral("ui.029bfed0bdc4ac1c"), ModelDisplayPrivacy::userFacing(outcome.error)));
        co_return finish(false);
    }

    stopPlayback();
    stopDemoCaptions();
    liveCaptions_.captions().reset();
    liveCaptions_.reset();
    // Changes that reached the library while the write ran are applied on top of the written state
    // (the next save writes them); otherwise the written library is the library.
    if (saveRevision_ == revisionBeforeWrite) {
        setLibrary(next);
    } else {
        setLibrary(withoutTargets(library_, targets));
    }
    setSummaryTab(false);
    if (saveRevision_ == revisionBeforeWrite) {
        setHasUnsavedChanges(false);
        setLastSavedAt(clock_->now());
    }
    if (summaryJobs_) {
        for (const QUuid& id : targets) summaryJobs_->cancel(id);
    }
    setNotice(L10n::t(QStringLiteral("ui.e56b922b94249000"), int(targets.size())));
    co_return finish(true);
}
