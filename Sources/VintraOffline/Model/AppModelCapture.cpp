// The model's capture side: forwarding to the capture session, and the live captions' wiring to the
// engines and the active lecture.
#include <QPointer>

#include "Model/AppModel.h"
#include "ZuvuruvUdar/L10n.h"

// The session's hooks reach the model's other parts; the model owns the session, so `this` outlives it.
CaptureSession::Hooks AppModel::captureHooks() {
    CaptureSession::Hooks hooks;
    hooks.preferences = [this]() -> const Preferences& { return preferences(); };
    hooks.shuttingDown = [this] { return shuttingDown_; };
    hooks.hasMemoryForModels = [this] { return hasMemoryForModels(); };
    hooks.physicalMemory = [this]() -> quint64 { return commerce_ ? commerce_->physicalMemory() : 0; };
    hooks.engineReady = [this] { return engineReady(); };
    hooks.stopPlayback = [this] { stopPlayback(); };
    hooks.stopDemoCaptions = [this] { stopDemoCaptions(); };
    hooks.interruptSummaries = [this] {
        if (summaryJobs_) summaryJobs_->interruptForForegroundWork();
    };
    hooks.error = [this](const QString& message) { setErrorMessage(message); };
    hooks.screenPermissionDenied = [this] { showScreenPermissionAlert(); };
    hooks.recordEvent = [this](const QString& name) {
        if (commerce_) commerce_->recordEvent(name);
    };
    hooks.configureLive = [this] { configureRealtime(); };
    hooks.live = [this](const std::vector<LiveAudioEvent>& events) { handleLiveEvents(events); };
    hooks.processQueue = [this] { processQueue(); };
    hooks.settle = [this](const QUuid& id) { settleDrafts(id); };
    return hooks;
}

// The session's signals are the model's.
void AppModel::connectCaptureSession() {
    CaptureSession* session = captureSession_.get();
    connect(session, &CaptureSession::listeningChanged, this, &AppModel::listeningChanged);
    connect(session, &CaptureSession::startingChanged, this, &AppModel::startingChanged);
    connect(session, &CaptureSession::stoppingChanged, this, &AppModel::stoppingChanged);
    connect(session, &CaptureSession::importingChanged, this, &AppModel::importingChanged);
    connect(session, &CaptureSession::preparingRecordingChanged, this, &AppModel::preparingRecordingChanged);
    connect(session, &CaptureSession::captureStartupInFlightChanged, this,
            &AppModel::captureStartupInFlightChanged);
    connect(session, &CaptureSession::activeLectureIDChanged, this, &AppModel::activeLectureIDChanged);
    connect(session, &CaptureSession::recordingFileChanged, this, &AppModel::recordingFileChanged);
}


void AppModel::toggleCapture() {
    captureSession_->toggle();
}
QCoro::Task<> AppModel::startCapture() {
    return captureSession_->start();
}
QCoro::Task<> AppModel::stopCapture() {
    return captureSession_->stop();
}
void AppModel::importAudio() {
    captureSession_->importAudio();
}
void AppModel::importFile(const QString& path, const QUuid& lectureID) {
    captureSession_->importFile(path, lectureID);
}
QCoro::Task<> AppModel::prepareRecordingForPlayback() {
    return captureSession_->prepareRecordingForPlayback();
}

// --- live captions ----------------------------------------------------------------------------------

void AppModel::handleLiveEvents(const std::vector<LiveAudioEvent>& events) {
    liveCaptions_.handle(events, {engineReady(), !realtimeAddress().isEmpty()});
}

void AppModel::configureRealtime() {
    liveCaptions_.configure(realtimeAddress(), realtimeKey(), preferences().backendURL);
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
    alerts_->showScreenPermissionDenied();
}
