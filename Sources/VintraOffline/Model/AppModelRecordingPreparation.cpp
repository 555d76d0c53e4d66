// Preparing a lecture's recordings for playback: pieces that a capture left unmerged (its finish failed,
// or another instance held the archive at start-up) are completed before the player opens the file.
#include <QFileInfo>
#include <QPointer>

#include <utility>

#include "Capture/ArchiveLock.h"
#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/RecordingMerge.h"
#include "Model/AppModel.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

// The recordings among `names` that still have a pieces folder. A stat per name: the folders are local
// and few, like the existence checks of loading.
QStringList withPieces(const RecordingArchiveLayout& layout, const QStringList& names) {
    QStringList pending;
    for (const QString& name : names) {
        if (AudioFileNames::isRecordingName(name) && QFileInfo(layout.partsDirectory(name)).isDir())
            pending << name;
    }
    return pending;
}

// Runs on the storage executor. Completes every pending recording under the archive lock (a fresh merge or
// the rest of a journaled one); a failed merge keeps its pieces and the others still get done. Returns the
// failure's text, not yet redacted.
std::optional<QString> completeRecordings(const RecordingArchiveLayout& layout, const QStringList& names) {
    try {
        ArchiveLock lock(layout.lockPath());
        RecordingMerge::removeStrayTemporaries(layout);
        std::optional<QString> failure;
        for (const QString& name : names) {
            try {
                RecordingMerge::recover(layout, name);
            } catch (const CaptureError& error) {
                failure = L10n::t(error.key());
            }
        }
        return failure;
    } catch (const CaptureError& error) {
        return L10n::t(error.key());
    } catch (const std::exception& error) {
        return ModelDisplayPrivacy::error(error);
    }
}

}  // namespace

QCoro::Task<> AppModel::prepareRecordingForPlayback() {
    QPointer<AppModel> self = this;
    // One preparation at a time: a later call (another lecture chosen meanwhile) waits for the running
    // one and then looks at its own lecture, instead of being refused as busy.
    while (preparingRecording_ && preparationDone_) {
        const std::shared_ptr<CancelToken> done = preparationDone_;
        const std::shared_ptr<ModelClock> clock = clock_;
        co_await sleepFor(*clock, 1e9, done);
        if (!self) co_return;
    }
    if (captureBusy() || deleting() || storageError()) co_return;
    const std::optional<Lecture> lecture = selected();
    if (!lecture || lecture->isDemo) co_return;
    const RecordingArchiveLayout layout = ClassroomRecordingArchive::inDataDirectory(dataDirectory_).layout();
    const QStringList pending = withPieces(layout, availableRecordings());
    if (pending.isEmpty()) co_return;

    setPreparingRecording(true);
    preparationDone_ = CancelToken::make();
    stopPlayback();
    auto merging = backgroundStorage_->run([layout, pending] { return completeRecordings(layout, pending); });
    const std::optional<QString> failure = co_await merging;
    if (!self) co_return;
    const std::shared_ptr<CancelToken> done = std::exchange(preparationDone_, nullptr);
    setPreparingRecording(false);
    if (done) done->cancel();
    if (failure) setErrorMessage(ModelDisplayPrivacy::userFacing(*failure));
}
