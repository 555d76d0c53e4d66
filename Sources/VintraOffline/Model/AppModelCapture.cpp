// Live capture: start and stop on the capture thread, the ordered event loop on the GUI thread, the
// segments' way to disk and into pending records, and the realtime preview's wiring.
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

#include "Capture/ClassroomRecordingArchive.h"
#include "Model/AppModel.h"
#include "Model/CaptureRelay.h"
#include "Model/RecoveredRecordings.h"
#include "Platform/CaptureError.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

bool isRecordingProblem(const QString& key) {
    return key == QStringLiteral("capture.recordingOverflow") || key == QStringLiteral("capture.recordingFailed");
}

struct CaptureStartOutcome {
    std::shared_ptr<ClassroomRecordingWriter> writer;
    std::optional<QString> error;
};

// A recording begun for a capture that then failed to start holds nothing worth keeping.
void discardRecording(const ClassroomRecordingArchive& archive, ClassroomRecordingWriter& writer) {
    QStringList names;
    try {
        names = writer.finish();
    } catch (const std::exception&) {
        names = writer.names();
    }
    for (const QString& name : names) {
        const QString path = archive.pathOf(name);
        if (!path.isEmpty()) QFile::remove(path);
    }
}

}  // namespace

void AppModel::toggleCapture() {
    if (deleting()) return;
    captureToggleTask_.emplace(runToggleCapture());
}

QCoro::Task<> AppModel::runToggleCapture() {
    if (listening_ || starting_) {
        auto stopping = stopCapture();
        co_await stopping;
    } else {
        auto starting = startCapture();
        co_await starting;
    }
}

QCoro::Task<> AppModel::startCapture() {
    QPointer<AppModel> self = this;
    if (deleting() || captureBusy() || shuttingDown_) co_return;
    const std::optional<Lecture> chosen = selected();
    if (!chosen || chosen->isDemo || storageError()) co_return;
    if (!hasMemoryForModels()) co_return;

    setCaptureStartupInFlight(true);
    setStarting(true);
    const qint64 generation = ++captureStartGeneration_;
    captureStartSettled_ = CancelToken::make();
    auto settled = captureStartSettled_;
    auto endStart = [this, settled] {
        setStarting(false);
        setCaptureStartupInFlight(false);
        settled->cancel();
    };
    stopPlayback();
    stopDemoCaptions();
    if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    auto flushing = flushPersistence();
    co_await flushing;
    if (!self) co_return;
    const Lecture* lecture = libraryState_->lecture(chosen->id);
    if (generation != captureStartGeneration_ || shuttingDown_ || !lecture) {
        endStart();
        co_return;
    }

    captureLectureID_ = lecture->id;
    setActiveLectureID(lecture->id);
    captureBase_ = lecture->recordedDuration;
    captureRecordingBase_ = 0;
    lastMeterDuration_ = 0;
    pendingSegmentWrites_ = 0;
    captureFinished_ = false;
    heldCaptureEvents_.clear();
    captureEventsOpen_ = false;
    const qint64 events = ++captureEventGeneration_;
    std::shared_ptr<CaptureRelay> relay = captureRelay_;
    CapturePort::Sink sink = [relay, events](AudioCaptureEvent event) {
        std::lock_guard<std::mutex> lock(relay->mutex);
        if (!relay->model) return;
        AppModel* model = relay->model;
        // Queued to the model itself: Qt keeps the order, and drops what is left if the model goes.
        QMetaObject::invokeMethod(
            model, [model, events, event = std::move(event)]() mutable { model->handleCaptureEvent(events, std::move(event)); },
            Qt::QueuedConnection);
    };
    const bool retain = preferences_.retainAudio;
    const AudioSource source = preferences_.audioSource;
    const SegmenterConfig config = SegmenterConfig::withThreshold(preferences_.silenceThreshold);
    const QString directory = dataDirectory_;
    CapturePort* capture = capture_.get();
    auto starting = captureThread_->run([capture, retain, source, config, sink, directory]() -> CaptureStartOutcome {
        ClassroomRecordingArchive archive = ClassroomRecordingArchive::inDataDirectory(directory);
        std::shared_ptr<ClassroomRecordingWriter> writer;
        try {
            if (retain) writer = archive.beginRecording();
            if (!capture) throw CaptureError("capture.inputFailed");
            capture->start(source, config, sink, writer);
            return {writer, std::nullopt};
        } catch (const CaptureError& error) {
            if (writer) discardRecording(archive, *writer);
            return {nullptr, L10n::t(error.key())};
        } catch (const std::exception& error) {
            if (writer) discardRecording(archive, *writer);
            return {nullptr, ModelDisplayPrivacy::error(error)};
        }
    });
    CaptureStartOutcome outcome = co_await starting;
    if (!self) co_return;
    if (outcome.error) {
        captureEventGeneration_++;
        heldCaptureEvents_.clear();
        captureFinished_ = true;
        captureLectureID_.reset();
        setActiveLectureID(std::nullopt);
        setErrorMessage(*outcome.error);
        if (commerce_) commerce_->recordEvent(QStringLiteral("capture_start_failed"));
        endStart();
        co_return;
    }
    recordingWriter_ = std::move(outcome.writer);
    if (recordingWriter_) {
        const QStringList names = recordingWriter_->names();
        if (!names.isEmpty()) {
            assign(recordingFile_, std::optional<QString>(names.front()), &AppModel::recordingFileChanged);
            changeLecture(*captureLectureID_, [&](Lecture& target) {
                if (!target.recordingFiles.contains(names.front())) target.recordingFiles.append(names.front());
            });
        }
    }
    setListening(true);
    telemetry_.setDuration(0);
    if (holdCaptureActivity_) captureActivity_ = holdCaptureActivity_();
    configureRealtime();
    if (commerce_) commerce_->recordEvent(QStringLiteral("capture_started"));
    // Events that came while the start finished are handled now, in their order, after the reset of the
    // drafts and the preview's configuration.
    captureEventsOpen_ = true;
    std::deque<AudioCaptureEvent> held = std::move(heldCaptureEvents_);
    heldCaptureEvents_.clear();
    for (AudioCaptureEvent& event : held) handleCaptureEvent(events, std::move(event));
    endStart();
    // A stop asked for while the start ran: it waited for this, and now stops the capture it started.
    if (generation != captureStartGeneration_ && !stopping_) {
        auto stopping = stopCapture();
        co_await stopping;
    }
}

QCoro::Task<> AppModel::stopCapture() {
    QPointer<AppModel> self = this;
    if (stopping_) co_return;
    if (!listening_ && !starting_ && !captureStartupInFlight_) co_return;
    setStopping(true);
    ++captureStartGeneration_;
    if (!listening_ && captureStartSettled_) {
        // A start in flight: it notices the new generation; wait until it has settled either way.
        auto clock = clock_;
        co_await sleepFor(*clock, 1e9, captureStartSettled_);
        if (!self) co_return;
        if (!listening_) {
            setStopping(false);
            co_return;
        }
    }
    CapturePort* capture = capture_.get();
    auto halting = captureThread_->run([capture]() -> bool {
        if (capture) capture->stop();
        return true;
    });
    co_await halting;
    if (!self) co_return;
    auto draining = waitForCaptureDrain();
    co_await draining;
    if (!self) co_return;
    auto finishing = finishRecording();
    co_await finishing;
    if (!self) co_return;

    // The length of the capture and the meter's reset land in one turn.
    if (captureLectureID_) {
        const double length = lastMeterDuration_;
        changeLecture(*captureLectureID_, [length](Lecture& lecture) { lecture.recordedDuration += length; });
    }
    telemetry_.setLevel(0);
    telemetry_.setDuration(0);
    setListening(false);
    setStopping(false);
    setActiveLectureID(std::nullopt);
    captureLectureID_.reset();
    assign(recordingFile_, std::optional<QString>(), &AppModel::recordingFileChanged);
    captureActivity_.reset();
    if (commerce_) commerce_->recordEvent(QStringLiteral("capture_stopped"));
    auto flushing = flushPersistence();
    co_await flushing;
    if (!self) co_return;
    processQueue();
}

QCoro::Task<> AppModel::waitForCaptureDrain() {
    QPointer<AppModel> self = this;
    if (captureFinished_ && pendingSegmentWrites_ == 0) co_return;
    captureDrained_ = CancelToken::make();
    auto drained = captureDrained_;
    auto clock = clock_;
    co_await sleepFor(*clock, 1e9, drained);
}

void AppModel::releaseDrainIfIdle() {
    if (captureFinished_ && pendingSegmentWrites_ == 0 && captureDrained_) captureDrained_->cancel();
}

QCoro::Task<> AppModel::finishRecording() {
    QPointer<AppModel> self = this;
    std::shared_ptr<ClassroomRecordingWriter> writer = std::move(recordingWriter_);
    if (!writer) co_return;
    struct Finished {
        QStringList names;
        std::optional<QString> error;
    };
    auto finishing = backgroundStorage_->run([writer]() -> Finished {
        try {
            return {writer->finish(), std::nullopt};
        } catch (const CaptureError& error) {
            // The pieces stay for the next start's recovery.
            return {writer->names(), L10n::t(error.key())};
        } catch (const std::exception& error) {
            return {writer->names(), ModelDisplayPrivacy::error(error)};
        }
    });
    const Finished finished = co_await finishing;
    if (!self) co_return;
    if (captureLectureID_) {
        changeLecture(*captureLectureID_, [&](Lecture& lecture) {
            for (const QString& name : finished.names)
                if (!lecture.recordingFiles.contains(name)) lecture.recordingFiles.append(name);
        });
    }
    if (finished.error) setErrorMessage(*finished.error);
}

void AppModel::recoverRecordingsAtStartup() {
    recoveryTask_.emplace(runStartupRecovery());
}

QCoro::Task<> AppModel::runStartupRecovery() {
    QPointer<AppModel> self = this;
    const QString directory = dataDirectory_;
    // First on the storage executor, so every later job (a capture's finish included) sees the result; the
    // lengths reach the library before any later job's continuation, so before a capture takes its base.
    auto recovering = backgroundStorage_->run([directory]() -> std::vector<RecoveredRecording> {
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
    recoveryDone_ = true;
    for (const RecoveredRecording& recording : recovered) {
        const std::optional<QUuid> owner = recoveredRecordingOwner(library(), recording.name);
        if (!owner) continue;
        changeLecture(*owner, [&recording](Lecture& lecture) { coverRecoveredRecording(lecture, recording); });
    }
}

std::optional<AppModel::RecordingPlace> AppModel::recordingPlace(double captureSeconds) {
    if (!recordingWriter_) return std::nullopt;
    const ClassroomRecordingWriter::Location location = recordingWriter_->locate(captureRecordingBase_ + captureSeconds);
    return RecordingPlace{location.name, location.offset};
}

// --- the event loop ---------------------------------------------------------------------------------

void AppModel::handleCaptureEvent(qint64 generation, AudioCaptureEvent event) {
    if (generation != captureEventGeneration_) return;
    if (!captureEventsOpen_) {
        heldCaptureEvents_.push_back(std::move(event));
        return;
    }
    std::visit(Overloaded{
                   [this](const AudioCaptureEvent::Live& live) { handleLiveEvents(live.events); },
                   [this](AudioCaptureEvent::Segment& segment) {
                       if (!captureLectureID_) return;
                       ++pendingSegmentWrites_;
                       const std::optional<RecordingPlace> place = recordingPlace(segment.offset);
                       segmentTask_.emplace(storeSegment(std::move(segment), *captureLectureID_, captureBase_, place));
                   },
                   [this](const AudioCaptureEvent::Meter& meter) {
                       telemetry_.setLevel(meter.level);
                       telemetry_.setDuration(meter.duration);
                       lastMeterDuration_ = meter.duration;
                   },
                   [this](const AudioCaptureEvent::Error& error) {
                       setErrorMessage(L10n::t(error.key));
                       if (isRecordingProblem(error.key)) return;
                       if (listening_ && !stopping_) captureToggleTask_.emplace(stopCapture());
                   },
                   [this](const AudioCaptureEvent::ScreenPermissionDenied&) { showScreenPermissionAlert(); },
                   [this](const AudioCaptureEvent::Finished&) {
                       captureFinished_ = true;
                       releaseDrainIfIdle();
                   },
               },
               event.value);
}

void AppModel::handleLiveEvents(const std::vector<LiveAudioEvent>& events) {
    liveCaptions_.handle(events, {engineReady_, !realtimeAddress_.isEmpty()});
}

QCoro::Task<> AppModel::storeSegment(CapturedSegment segment, QUuid lectureID, double base,
                                     std::optional<RecordingPlace> place) {
    QPointer<AppModel> self = this;
    auto writing = backgroundStorage_->writeSegment(segment.id, segment.samples);
    const BackgroundStorage::SegmentWrite written = co_await writing;
    if (!self) co_return;
    if (written.fileName) {
        enqueue(segment.id, segment.offset, segment.duration, lectureID, place, base, *written.fileName);
    } else {
        enqueueFailed(segment, lectureID, base, place, written.error);
    }
    --pendingSegmentWrites_;
    releaseDrainIfIdle();
    processQueue();
}

void AppModel::enqueueFailed(const CapturedSegment& segment, const QUuid& lectureID, double base,
                             const std::optional<RecordingPlace>& place, const QString& error) {
    enqueue(segment.id, segment.offset, segment.duration, lectureID, place, base, QString());
    updateRecord(lectureID, segment.id, [&](Transcript& record) {
        record.state = Transcript::State::failed;
        record.audioFile.reset();
        record.error = ModelDisplayPrivacy::userFacing(error);
    });
    settleDrafts(segment.id);
}

void AppModel::configureRealtime() {
    liveCaptions_.configure(realtimeAddress_, realtimeKey_, preferences_.backendURL);
}

void AppModel::wireLiveCaptions() {
    QPointer<AppModel> self = this;
    LiveCaptionPipeline::Hooks hooks;
    hooks.languages = [self]() -> std::optional<CaptionLanguages> {
        const std::optional<Lecture> lecture = self ? self->active() : std::nullopt;
        if (!lecture) return std::nullopt;
        return CaptionLanguages{lecture->sourceLanguage, lecture->targetLanguage};
    };
    hooks.notice = [self](const QString& message) {
        if (self) self->setRealtimeNotice(message);
    };
    hooks.heard = [self] {
        if (self) self->setRealtimeStatus(L10n::t(QStringLiteral("ui.eca59f325f1b7725")));
    };
    liveCaptions_.setHooks(std::move(hooks));
}

void AppModel::showScreenPermissionAlert() {
    setErrorMessage(L10n::t(QStringLiteral("capture.screenPermissionRequired"),
                            L10n::t(QStringLiteral("ui.de32e20193ad1042"))));
    setErrorSettingsURL(
        QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture")));
}
