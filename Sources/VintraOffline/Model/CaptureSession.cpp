// Live capture: start and stop on the capture thread, the ordered event loop on the GUI thread, the
// segments' way to disk and into pending records.
#include "Model/CaptureSession.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <mutex>

#include "Capture/ClassroomRecordingArchive.h"
#include "Model/CaptureRelay.h"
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

CaptureSession::CaptureSession(Context context, Hooks hooks, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      hooks_(std::move(hooks)),
      captureThread_(std::make_unique<SerialExecutor>("capture")),
      captureRelay_(std::make_shared<CaptureRelay>()) {
    captureRelay_->session = this;
}

CaptureSession::~CaptureSession() {
    {
        std::lock_guard<std::mutex> lock(captureRelay_->mutex);
        captureRelay_->session = nullptr;
    }
    releaseImportThread();
}

template <typename T>
void CaptureSession::assign(T& field, const T& value, void (CaptureSession::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

void CaptureSession::setListening(bool value) {
    assign(listening_, value, &CaptureSession::listeningChanged);
}
void CaptureSession::setStarting(bool value) {
    assign(starting_, value, &CaptureSession::startingChanged);
}
void CaptureSession::setStopping(bool value) {
    assign(stopping_, value, &CaptureSession::stoppingChanged);
}
void CaptureSession::setImporting(bool value) {
    assign(importing_, value, &CaptureSession::importingChanged);
}
void CaptureSession::setPreparingRecording(bool value) {
    assign(preparingRecording_, value, &CaptureSession::preparingRecordingChanged);
}
void CaptureSession::setCaptureStartupInFlight(bool value) {
    assign(captureStartupInFlight_, value, &CaptureSession::captureStartupInFlightChanged);
}
void CaptureSession::setActiveLectureID(const std::optional<QUuid>& value) {
    assign(activeLectureID_, value, &CaptureSession::activeLectureIDChanged);
}

bool CaptureSession::busy() const {
    return listening_ || starting_ || stopping_ || importing_ || preparingRecording_ || captureStartupInFlight_;
}

// --- start and stop ---------------------------------------------------------------------------------

void CaptureSession::toggle() {
    if (context_.library.deleting()) return;
    captureToggleTask_.emplace(runToggle());
}

QCoro::Task<> CaptureSession::runToggle() {
    if (listening_ || starting_) {
        auto stopping = stop();
        co_await stopping;
    } else {
        auto starting = start();
        co_await starting;
    }
}

QCoro::Task<> CaptureSession::start() {
    QPointer<CaptureSession> self = this;
    LibraryState& library = context_.library;
    if (library.deleting() || busy() || hooks_.shuttingDown()) co_return;
    const Lecture* chosen = library.selectedLecture();
    if (!chosen || chosen->isDemo || library.storageError()) co_return;
    const QUuid chosenID = chosen->id;
    if (!hooks_.hasMemoryForModels()) co_return;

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
    hooks_.stopPlayback();
    hooks_.stopDemoCaptions();
    hooks_.interruptSummaries();
    auto flushing = library.flush();
    co_await flushing;
    if (!self) co_return;
    const Lecture* lecture = library.lecture(chosenID);
    if (generation != captureStartGeneration_ || hooks_.shuttingDown() || !lecture) {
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
        if (!relay->session) return;
        CaptureSession* session = relay->session;
        // Queued to the session itself: Qt keeps the order, and drops what is left if the session goes.
        QMetaObject::invokeMethod(
            session,
            [session, events, event = std::move(event)]() mutable {
                session->handleCaptureEvent(events, std::move(event));
            },
            Qt::QueuedConnection);
    };
    const Preferences& preferences = hooks_.preferences();
    const bool retain = preferences.retainAudio;
    const AudioSource source = preferences.audioSource;
    const SegmenterConfig config = SegmenterConfig::withThreshold(preferences.silenceThreshold);
    const QString directory = context_.dataDirectory;
    CapturePort* capture = context_.capture.get();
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
        hooks_.error(*outcome.error);
        hooks_.recordEvent(QStringLiteral("capture_start_failed"));
        endStart();
        co_return;
    }
    recordingWriter_ = std::move(outcome.writer);
    if (recordingWriter_) {
        const QStringList names = recordingWriter_->names();
        if (!names.isEmpty()) {
            assign(recordingFile_, std::optional<QString>(names.front()), &CaptureSession::recordingFileChanged);
            library.changeLecture(*captureLectureID_, [&](Lecture& target) {
                if (!target.recordingFiles.contains(names.front())) target.recordingFiles.append(names.front());
            });
        }
    }
    setListening(true);
    context_.telemetry.setDuration(0);
    if (context_.holdCaptureActivity) captureActivity_ = context_.holdCaptureActivity();
    hooks_.configureLive();
    hooks_.recordEvent(QStringLiteral("capture_started"));
    // Events that came while the start finished are handled now, in their order, after the reset of the
    // drafts and the preview's configuration.
    captureEventsOpen_ = true;
    std::deque<AudioCaptureEvent> held = std::move(heldCaptureEvents_);
    heldCaptureEvents_.clear();
    for (AudioCaptureEvent& event : held) handleCaptureEvent(events, std::move(event));
    endStart();
    // A stop asked for while the start ran: it waited for this, and now stops the capture it started.
    if (generation != captureStartGeneration_ && !stopping_) {
        auto stopping = stop();
        co_await stopping;
    }
}

QCoro::Task<> CaptureSession::stop() {
    QPointer<CaptureSession> self = this;
    if (stopping_) co_return;
    if (!listening_ && !starting_ && !captureStartupInFlight_) co_return;
    setStopping(true);
    ++captureStartGeneration_;
    if (!listening_ && captureStartSettled_) {
        // A start in flight: it notices the new generation; wait until it has settled either way.
        auto clock = context_.clock;
        co_await sleepFor(*clock, 1e9, captureStartSettled_);
        if (!self) co_return;
        if (!listening_) {
            setStopping(false);
            co_return;
        }
    }
    CapturePort* capture = context_.capture.get();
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
        context_.library.changeLecture(*captureLectureID_,
                                       [length](Lecture& lecture) { lecture.recordedDuration += length; });
    }
    context_.telemetry.setLevel(0);
    context_.telemetry.setDuration(0);
    setListening(false);
    setStopping(false);
    setActiveLectureID(std::nullopt);
    captureLectureID_.reset();
    assign(recordingFile_, std::optional<QString>(), &CaptureSession::recordingFileChanged);
    captureActivity_.reset();
    hooks_.recordEvent(QStringLiteral("capture_stopped"));
    auto flushing = context_.library.flush();
    co_await flushing;
    if (!self) co_return;
    hooks_.processQueue();
}

QCoro::Task<> CaptureSession::waitForCaptureDrain() {
    QPointer<CaptureSession> self = this;
    if (captureFinished_ && pendingSegmentWrites_ == 0) co_return;
    captureDrained_ = CancelToken::make();
    auto drained = captureDrained_;
    auto clock = context_.clock;
    co_await sleepFor(*clock, 1e9, drained);
}

void CaptureSession::releaseDrainIfIdle() {
    if (captureFinished_ && pendingSegmentWrites_ == 0 && captureDrained_) captureDrained_->cancel();
}

QCoro::Task<> CaptureSession::finishRecording() {
    QPointer<CaptureSession> self = this;
    std::shared_ptr<ClassroomRecordingWriter> writer = std::move(recordingWriter_);
    if (!writer) co_return;
    struct Finished {
        QStringList names;
        std::optional<QString> error;
    };
    auto finishing = context_.storage.run([writer]() -> Finished {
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
        context_.library.changeLecture(*captureLectureID_, [&](Lecture& lecture) {
            for (const QString& name : finished.names)
                if (!lecture.recordingFiles.contains(name)) lecture.recordingFiles.append(name);
        });
    }
    if (finished.error) hooks_.error(*finished.error);
}

std::optional<CaptureSession::RecordingPlace> CaptureSession::recordingPlace(double captureSeconds) {
    if (!recordingWriter_) return std::nullopt;
    const ClassroomRecordingWriter::Location location = recordingWriter_->locate(captureRecordingBase_ + captureSeconds);
    return RecordingPlace{location.name, location.offset};
}

// --- the event loop ---------------------------------------------------------------------------------

void CaptureSession::handleCaptureEvent(qint64 generation, AudioCaptureEvent event) {
    if (generation != captureEventGeneration_) return;
    if (!captureEventsOpen_) {
        heldCaptureEvents_.push_back(std::move(event));
        return;
    }
    std::visit(Overloaded{
                   [this](const AudioCaptureEvent::Live& live) { hooks_.live(live.events); },
                   [this](AudioCaptureEvent::Segment& segment) {
                       if (!captureLectureID_) return;
                       ++pendingSegmentWrites_;
                       const std::optional<RecordingPlace> place = recordingPlace(segment.offset);
                       segmentTask_.emplace(storeSegment(std::move(segment), *captureLectureID_, captureBase_, place));
                   },
                   [this](const AudioCaptureEvent::Meter& meter) {
                       context_.telemetry.setLevel(meter.level);
                       context_.telemetry.setDuration(meter.duration);
                       lastMeterDuration_ = meter.duration;
                   },
                   [this](const AudioCaptureEvent::Error& error) {
                       hooks_.error(L10n::t(error.key));
                       if (isRecordingProblem(error.key)) return;
                       if (listening_ && !stopping_) captureToggleTask_.emplace(stop());
                   },
                   [this](const AudioCaptureEvent::ScreenPermissionDenied&) { hooks_.screenPermissionDenied(); },
                   [this](const AudioCaptureEvent::Finished&) {
                       captureFinished_ = true;
                       releaseDrainIfIdle();
                   },
               },
               event.value);
}

QCoro::Task<> CaptureSession::storeSegment(CapturedSegment segment, QUuid lectureID, double base,
                                     std::optional<RecordingPlace> place) {
    QPointer<CaptureSession> self = this;
    // The record is made and recognised from the samples while their write runs: a segment's fsync can
    // wait for a large library's on the same disk. The library goes to disk without the segment's name
    // until the write has ended.
    LibraryState& library = context_.library;
    auto writing = context_.storage.writeSegment(segment.id, std::move(segment.samples));
    library.enqueue(segment.id, segment.offset, segment.duration, lectureID, place, base,
                    AudioFileNames::segmentName(segment.id));
    library.segmentWriting(lectureID, segment.id);
    hooks_.processQueue();
    const BackgroundStorage::SegmentWrite written = co_await writing;
    if (!self) co_return;
    if (!written.fileName) segmentLost(segment.id, lectureID, written.error);
    library.segmentWritten(segment.id);
    --pendingSegmentWrites_;
    releaseDrainIfIdle();
}

// The record keeps its texts if it has them; one still waiting fails, as it has nothing to be recognised from.
void CaptureSession::segmentLost(const QUuid& recordID, const QUuid& lectureID, const QString& error) {
    bool failed = false;
    context_.library.updateRecord(lectureID, recordID, [&](Transcript& record) {
        record.audioFile.reset();
        if (record.state != Transcript::State::pending) return;
        record.state = Transcript::State::failed;
        record.error = ModelDisplayPrivacy::userFacing(error);
        failed = true;
    });
    if (failed) hooks_.settle(recordID);
}

void CaptureSession::enqueueFailed(const CapturedSegment& segment, const QUuid& lectureID, double base,
                             const std::optional<RecordingPlace>& place, const QString& error) {
    context_.library.enqueue(segment.id, segment.offset, segment.duration, lectureID, place, base, QString());
    context_.library.updateRecord(lectureID, segment.id, [&](Transcript& record) {
        record.state = Transcript::State::failed;
        record.audioFile.reset();
        record.error = ModelDisplayPrivacy::userFacing(error);
    });
    hooks_.settle(segment.id);
}

