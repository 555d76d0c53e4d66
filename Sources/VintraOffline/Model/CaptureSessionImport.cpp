// Import of an audio file into a lecture: read as a stream on the import thread, each segment written
// and enqueued as it is found, the recording written with back-pressure, cancelled between blocks.
#include "Model/CaptureSession.h"

#include <QPointer>

#include <chrono>

#include "Capture/ClassroomRecordingArchive.h"
#include "Model/AudioFileImport.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

struct ImportStep {
    AudioFileImport::Block block;
    bool recordingFailed = false;
    std::optional<QString> error;  // the interface text of the failure
};

// How long the session's destruction waits for an import step still running: a step reads ten seconds of
// audio, far less than this, unless its file never answers.
constexpr std::chrono::milliseconds importShutdownBound{2000};

QString importFailure(const std::exception& error) {
    if (auto* capture = dynamic_cast<const CaptureError*>(&error)) return L10n::t(capture->key());
    return L10n::t(QStringLiteral("capture.invalidAudio"));
}

}  // namespace

void CaptureSession::releaseImportThread() {
    if (importCancel_) importCancel_->cancel();
    SerialExecutor::release(std::move(importThread_), importShutdownBound);
}

void CaptureSession::cancelImport() {
    if (importCancel_) importCancel_->cancel();
}

void CaptureSession::importAudio() {
    const LibraryState& library = context_.library;
    if (library.deleting() || busy() || library.storageError()) return;
    const Lecture* lecture = library.selectedLecture();
    if (!lecture || lecture->isDemo) return;
    const QUuid lectureID = lecture->id;
    if (hooks_.physicalMemory() < 17179869184ull || !hooks_.engineReady()) return;
    hooks_.stopPlayback();
    hooks_.interruptSummaries();
    if (!context_.chooseImportFile) return;
    QPointer<CaptureSession> self = this;
    context_.chooseImportFile([self, lectureID](const QString& path) {
        if (self) self->importFile(path, lectureID);
    });
}

void CaptureSession::importFile(const QString& path, const QUuid& lectureID) {
    const LibraryState& library = context_.library;
    if (library.deleting() || busy() || library.storageError() || hooks_.shuttingDown() ||
        !library.lecture(lectureID)) {
        return;
    }
    setImporting(true);
    if (importCancel_) importCancel_->cancel();
    importCancel_ = CancelToken::make();
    importTask_.emplace(runImport(path, lectureID, importCancel_));
}

QCoro::Task<> CaptureSession::runImport(QString path, QUuid lectureID, std::shared_ptr<CancelToken> token) {
    QPointer<CaptureSession> self = this;
    LibraryState& library = context_.library;
    if (!importThread_) importThread_ = std::make_unique<SerialExecutor>("import");
    const Lecture* lecture = library.lecture(lectureID);
    const double base = lecture ? lecture->recordedDuration : 0;
    const Preferences& preferences = hooks_.preferences();
    const SegmenterConfig config = SegmenterConfig::withThreshold(preferences.silenceThreshold);
    const bool retain = preferences.retainAudio;
    const QString directory = context_.dataDirectory;

    // Opening (and the recording's start) on the import thread: both touch the disk.
    struct Opened {
        std::shared_ptr<AudioFileImport> reader;
        std::shared_ptr<ClassroomRecordingWriter> writer;
        std::optional<QString> error;
    };
    auto opening = importThread_->run([path, config, retain, directory]() -> Opened {
        Opened opened;
        try {
            opened.reader = std::make_shared<AudioFileImport>(path, config);
            if (retain) opened.writer = ClassroomRecordingArchive::inDataDirectory(directory).beginRecording();
        } catch (const std::exception& error) {
            opened.reader.reset();
            opened.error = importFailure(error);
        }
        return opened;
    });
    Opened opened = co_await opening;
    if (!self) co_return;
    std::optional<QString> failure = opened.error;
    int enqueued = 0;
    uint64_t samples = 0;
    const std::shared_ptr<AudioFileImport> reader = opened.reader;
    const std::shared_ptr<ClassroomRecordingWriter> writer = opened.writer;
    bool recordingFailed = false;
    bool endedEarly = false;
    while (reader && !failure && !token->cancelled() && !hooks_.shuttingDown()) {
        // The job holds only what it owns: it may outlive this frame when shutdown stops waiting for it.
        auto reading = importThread_->run([reader, writer]() -> ImportStep {
            ImportStep step;
            try {
                step.block = reader->next();
                // The writer waits while its buffer is full, so no imported audio becomes silence.
                if (writer && !writer->appendWhenRoom(step.block.audio)) step.recordingFailed = true;
            } catch (const std::exception& error) {
                step.error = importFailure(error);
            }
            return step;
        });
        ImportStep step = co_await reading;
        if (!self) co_return;
        recordingFailed = recordingFailed || step.recordingFailed;
        if (step.error) {
            failure = step.error;
            break;
        }
        endedEarly = step.block.endedEarly;
        const double blockStart = static_cast<double>(samples) / SegmenterConfig::kSampleRate;
        samples += step.block.audio.size();
        (void)blockStart;
        for (CapturedSegment& segment : step.block.segments) {
            std::optional<RecordingPlace> place;
            if (writer) {
                const ClassroomRecordingWriter::Location location = writer->locate(segment.offset);
                place = RecordingPlace{location.name, location.offset};
            }
            auto writing = context_.storage.writeSegment(segment.id, segment.samples);
            const BackgroundStorage::SegmentWrite written = co_await writing;
            if (!self) co_return;
            if (written.fileName) {
                library.enqueue(segment.id, segment.offset, segment.duration, lectureID, place, base,
                                *written.fileName);
            } else {
                enqueueFailed(segment, lectureID, base, place, written.error);
            }
            ++enqueued;
        }
        if (enqueued > 0) hooks_.processQueue();
        if (step.block.finished) break;
    }
    if (writer) {
        auto finishing = context_.storage.run([writer]() -> QStringList {
            try {
                return writer->finish();
            } catch (const std::exception&) {
                return writer->names();  // the pieces stay for recovery
            }
        });
        const QStringList names = co_await finishing;
        if (!self) co_return;
        if (samples > 0) {
            library.changeLecture(lectureID, [&](Lecture& target) {
                for (const QString& name : names)
                    if (!target.recordingFiles.contains(name)) target.recordingFiles.append(name);
            });
        }
    }
    // What the file held is imported; the user learns that it was not the whole of what it claimed.
    if (endedEarly) hooks_.error(L10n::t(QStringLiteral("capture.audioEndedEarly")));
    if (recordingFailed) hooks_.error(L10n::t(QStringLiteral("capture.recordingFailed")));
    // Before the first segment nothing was imported; later, what was imported stays and the error is told.
    if (failure) hooks_.error(enqueued == 0 ? L10n::t(QStringLiteral("capture.invalidAudio")) : *failure);
    if (samples > 0) {
        const double length = static_cast<double>(samples) / SegmenterConfig::kSampleRate;
        library.changeLecture(lectureID, [length](Lecture& target) { target.recordedDuration += length; });
    }
    setImporting(false);
    hooks_.processQueue();
}
