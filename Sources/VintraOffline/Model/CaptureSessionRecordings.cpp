// The recordings a capture leaves: those left in pieces by the last run are finished at start-up, and a
// lecture's recordings are prepared for playback (pieces that a capture left unmerged because its finish
// failed, or another instance held the archive at start-up, are completed before the player opens the file).
#include "Model/CaptureSession.h"

#include <QFileInfo>
#include <QPointer>

#include <utility>

#include "Capture/ArchiveLock.h"
#include "Capture/ClassroomRecordingArchive.h"
#include "Capture/RecordingMerge.h"
#include "Model/RecoveredRecordings.h"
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

void CaptureSession::recoverRecordingsAtStartup() {
    recoveryTask_.emplace(runStartupRecovery());
}

QCoro::Task<> CaptureSession::runStartupRecovery() {
    QPointer<CaptureSession> self = this;
    const QString directory = context_.dataDirectory;
    // First on the storage executor, so every later job (a capture's finish included) sees the result; the
    // lengths reach the library before any later job's continuation, so before a capture takes its base.
    auto recovering = context_.storage.run([directory]() -> std::vector<RecoveredRecording> {
        ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(directory);
        QStringList made;
        try {
            archive.recoverLeftovers(&made);
        } catch (const std::exception&) {
            // What failed keeps its pieces for the next start; what was finished still counts.
        }
        std::vector<RecoveredRecording> recovered;
        for (const QString& name : made)
            recovered.push_back({name, recordingSeconds(QFileInfo(archive.pathOf(name)).size())});
        return recovered;
    });
    const std::vector<RecoveredRecording> recovered = co_await recovering;
    if (!self) co_return;
    for (const RecoveredRecording& recording : recovered) {
        const std::optional<QUuid> owner = recoveredRecordingOwner(context_.library.library(), recording.name);
        if (!owner) continue;
        context_.library.changeLecture(*owner, [&recording](Lecture& lecture) { coverRecoveredRecording(lecture, recording); });
    }
}

QCoro::Task<> CaptureSession::prepareRecordingForPlayback() {
    QPointer<CaptureSession> self = this;
    // One preparation at a time: a later call (another lecture chosen meanwhile) waits for the running
    // one and then looks at its own lecture, instead of being refused as busy.
    while (preparingRecording_ && preparationDone_) {
        const std::shared_ptr<CancelToken> done = preparationDone_;
        const std::shared_ptr<ModelClock> clock = context_.clock;
        co_await sleepFor(*clock, 1e9, done);
        if (!self) co_return;
    }
    const LibraryState& library = context_.library;
    if (busy() || library.deleting() || library.storageError()) co_return;
    const Lecture* lecture = library.selectedLecture();
    if (!lecture || lecture->isDemo) co_return;
    const RecordingArchiveLayout layout =
        ClassroomRecordingArchive::inDataDirectory(context_.dataDirectory).layout();
    const QStringList pending = withPieces(layout, library.availableRecordings());
    if (pending.isEmpty()) co_return;

    setPreparingRecording(true);
    preparationDone_ = CancelToken::make();
    hooks_.stopPlayback();
    auto merging = context_.storage.run([layout, pending] { return completeRecordings(layout, pending); });
    const std::optional<QString> failure = co_await merging;
    if (!self) co_return;
    const std::shared_ptr<CancelToken> done = std::exchange(preparationDone_, nullptr);
    setPreparingRecording(false);
    if (done) done->cancel();
    if (failure) hooks_.error(ModelDisplayPrivacy::userFacing(*failure));
}
