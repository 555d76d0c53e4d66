#include "Model/PlaybackController.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "Model/LibraryState.h"
#include "ZuvuruvUdar/AudioFileNames.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/RecordingTimeline.h"

namespace {

constexpr double playbackTickSeconds = 0.1;

// A stored segment name that could point outside its folder (or at the folder itself) is no file at all.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

bool isExistingFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

}  // namespace

PlaybackController::PlaybackController(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

PlaybackController::~PlaybackController() = default;

template <typename T>
void PlaybackController::assign(T& field, const T& value, void (PlaybackController::*signal)()) {
    if (field == value) return;
    field = value;
    emit(this->*signal)();
}

void PlaybackController::setFollow(bool value) {
    assign(follow_, value, &PlaybackController::followChanged);
}
void PlaybackController::setRecordingFile(const std::optional<QString>& value) {
    assign(recordingFile_, value, &PlaybackController::recordingFileChanged);
}
void PlaybackController::setLoaded(bool value) {
    assign(loaded_, value, &PlaybackController::loadedChanged);
}
void PlaybackController::setPlayingID(const std::optional<QUuid>& value) {
    assign(playingID_, value, &PlaybackController::playingIDChanged);
}
void PlaybackController::setPosition(double value) {
    assign(position_, value, &PlaybackController::positionChanged);
}
void PlaybackController::setDuration(double value) {
    assign(duration_, value, &PlaybackController::durationChanged);
}
void PlaybackController::setIsPlaying(bool value) {
    assign(isPlaying_, value, &PlaybackController::isPlayingChanged);
}

void PlaybackController::setRate(double rate) {
    const double previous = rate_;
    // Every assignment tells when the value differs (a NaN always does), then is checked.
    if (!(rate == rate_)) {
        rate_ = rate;
        emit rateChanged();
    }
    if (std::isfinite(rate) && rate >= 0.5 && rate <= 2.0) {
        if (player_) player_->setRate(static_cast<float>(rate));
        return;
    }
    setRate(previous);
}

QString PlaybackController::fileChoice() const {
    if (recordingFile_) return *recordingFile_;
    const QStringList& recordings = context_.library.availableRecordings();
    return recordings.isEmpty() ? QString() : recordings.front();
}

QList<Transcript> PlaybackController::selectedRecords() const {
    const Lecture* lecture = context_.library.selectedLecture();
    return lecture ? lecture->records : QList<Transcript>();
}

QString PlaybackController::recordingPath(const QString& file) const {
    if (!AudioFileNames::isRecordingName(file)) return {};
    return QDir(context_.dataDirectory).filePath(QStringLiteral("Recordings/") + file);
}

QString PlaybackController::segmentPath(const QString& file) const {
    if (!isPlainFileName(file)) return {};
    return QDir(context_.dataDirectory).filePath(QStringLiteral("Segments/") + file);
}

void PlaybackController::replacePlayer(std::unique_ptr<AudioPlayback> player) {
    player_ = std::move(player);
    emit playerChanged();
}

void PlaybackController::play(const Transcript& record) {
    if (context_.captureBusy()) return;
    std::optional<QString> expected;
    if (record.recordingFile && isExistingFile(recordingPath(*record.recordingFile)))
        expected = record.recordingFile;
    if (playingID_ == record.id && player_ && recordingFile_ == expected) {
        if (isPlaying_) {
            pause();
        } else {
            resume();
        }
        return;
    }
    seekRecording(record);
}

void PlaybackController::seekRecording(const Transcript& record) {
    if (context_.captureBusy()) return;
    if (record.recordingFile && isExistingFile(recordingPath(*record.recordingFile))) {
        QString error;
        if (!loadRecording(*record.recordingFile, &error)) {
            context_.showError(ModelDisplayPrivacy::userFacing(error));
            return;
        }
        seek(RecordingTimeline::offset(record, selectedRecords()));
        resume();
        return;
    }
    playSegment(record);
}

bool PlaybackController::loadRecording(const QString& file, QString* error) {
    if (recordingFile_ == file && player_) return true;
    const QString path = recordingPath(file);
    if (!isExistingFile(path)) {
        *error = L10n::t(QStringLiteral("ui.005f9981c57b2d18"));
        return false;
    }
    stop();
    AudioPlaybackResult made =
        context_.factory ? context_.factory(path) : AudioPlaybackResult{nullptr, QStringLiteral("no player")};
    if (!made.player) {
        *error = made.error;
        return false;
    }
    replacePlayer(std::move(made.player));
    setRecordingFile(file);
    setLoaded(true);
    setDuration(player_->duration());
    updatePosition();
    return true;
}

void PlaybackController::playSegment(const Transcript& record) {
    if (context_.captureBusy()) return;
    if (!record.audioFile) {
        context_.showError(L10n::t(QStringLiteral("ui.5457d3d6822d2130")));
        return;
    }
    const QString path = segmentPath(*record.audioFile);
    if (!isExistingFile(path)) {
        context_.showError(L10n::t(QStringLiteral("ui.39864bca8701c821")));
        return;
    }
    stop();
    AudioPlaybackResult made =
        context_.factory ? context_.factory(path) : AudioPlaybackResult{nullptr, QStringLiteral("no player")};
    if (!made.player) {
        context_.showError(ModelDisplayPrivacy::userFacing(made.error));
        return;
    }
    replacePlayer(std::move(made.player));
    setPlayingID(record.id);
    setLoaded(true);
    setDuration(player_->duration());
    resume();
}

void PlaybackController::resume() {
    if (context_.captureBusy() || !player_) return;
    if (player_->duration() <= player_->currentTime()) player_->setCurrentTime(0);
    player_->setRate(static_cast<float>(rate_));
    if (!player_->play()) {
        context_.showError(L10n::t(QStringLiteral("ui.1b937d57354e2c1a")));
        return;
    }
    setIsPlaying(true);
    setDuration(player_->duration());
    updatePosition();
    QPointer<PlaybackController> self = this;
    timer_ = context_.clock->repeat(playbackTickSeconds, [self] {
        // The tick's work runs from the event loop, never inside another operation.
        if (self)
            self->context_.clock->post([self] {
                if (self) self->tick();
            });
    });
}

void PlaybackController::tick() {
    if (!player_) return;
    updatePosition();
    if (!player_->isPlaying()) {
        setIsPlaying(false);
        timer_.reset();
    }
}

void PlaybackController::pause() {
    if (player_) player_->pause();
    setIsPlaying(false);
    timer_.reset();
}

void PlaybackController::stop() {
    if (player_) player_->stop();
    if (player_) replacePlayer(nullptr);
    setIsPlaying(false);
    setPlayingID(std::nullopt);
    setRecordingFile(std::nullopt);
    setLoaded(false);
    timer_.reset();
    setPosition(0);
    setDuration(0);
}

void PlaybackController::seek(double seconds) {
    if (!std::isfinite(seconds) || !player_) return;
    const double duration = std::max(0.0, player_->duration());
    player_->setCurrentTime(std::clamp(seconds, 0.0, duration));
    updatePosition();
}

void PlaybackController::updatePosition() {
    if (!player_) return;
    setPosition(player_->currentTime());
    if (recordingFile_) setPlayingID(RecordingTimeline::recordID(position_, *recordingFile_, selectedRecords()));
}

void PlaybackController::toggleRecordingPlayback() {
    if (context_.captureBusy()) return;
    const QString choice = fileChoice();
    if (choice.isEmpty()) return;
    if (!(recordingFile_ == choice && player_)) {
        if (!context_.captureBusy() && context_.library.availableRecordings().contains(choice)) {
            QString error;
            if (!loadRecording(choice, &error)) context_.showError(ModelDisplayPrivacy::userFacing(error));
        }
    }
    if (isPlaying_) {
        pause();
    } else {
        resume();
    }
}
