// Recording playback: one player at a time, a position timer while playing, records mapped to their
// place in a recording or to their own segment file.
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

#include "Model/AppModel.h"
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

QList<Transcript> recordsOf(const std::optional<Lecture>& lecture) {
    return lecture ? lecture->records : QList<Transcript>();
}

}  // namespace

QString AppModel::recordingPath(const QString& file) const {
    if (!AudioFileNames::isRecordingName(file)) return {};
    return QDir(dataDirectory_).filePath(QStringLiteral("Recordings/") + file);
}

QString AppModel::segmentPath(const QString& file) const {
    if (!isPlainFileName(file)) return {};
    return QDir(dataDirectory_).filePath(QStringLiteral("Segments/") + file);
}

void AppModel::replacePlayer(std::unique_ptr<AudioPlayback> player) {
    player_ = std::move(player);
    emit playerChanged();
}

void AppModel::play(const Transcript& record) {
    if (captureBusy()) return;
    std::optional<QString> expected;
    if (record.recordingFile && isExistingFile(recordingPath(*record.recordingFile)))
        expected = record.recordingFile;
    if (playingID_ == record.id && player_ && playbackRecordingFile_ == expected) {
        if (isPlaying_) {
            pausePlayback();
        } else {
            resumePlayback();
        }
        return;
    }
    seekRecording(record);
}

void AppModel::seekRecording(const Transcript& record) {
    if (captureBusy()) return;
    if (record.recordingFile && isExistingFile(recordingPath(*record.recordingFile))) {
        QString error;
        if (!loadRecording(*record.recordingFile, &error)) {
            setErrorMessage(ModelDisplayPrivacy::userFacing(error));
            return;
        }
        seek(RecordingTimeline::offset(record, recordsOf(selected())));
        resumePlayback();
        return;
    }
    playSegment(record);
}

bool AppModel::loadRecording(const QString& file, QString* error) {
    if (playbackRecordingFile_ == file && player_) return true;
    const QString path = recordingPath(file);
    if (!isExistingFile(path)) {
        *error = L10n::t(QStringLiteral("ui.005f9981c57b2d18"));
        return false;
    }
    stopPlayback();
    AudioPlaybackResult made =
        playbackFactory_ ? playbackFactory_(path) : AudioPlaybackResult{nullptr, QStringLiteral("no player")};
    if (!made.player) {
        *error = made.error;
        return false;
    }
    replacePlayer(std::move(made.player));
    setPlaybackRecordingFile(file);
    setPlaybackLoaded(true);
    setPlaybackDuration(player_->duration());
    updatePlaybackPosition();
    return true;
}

void AppModel::playSegment(const Transcript& record) {
    if (captureBusy()) return;
    if (!record.audioFile) {
        setErrorMessage(L10n::t(QStringLiteral("ui.5457d3d6822d2130")));
        return;
    }
    const QString path = segmentPath(*record.audioFile);
    if (!isExistingFile(path)) {
        setErrorMessage(L10n::t(QStringLiteral("ui.39864bca8701c821")));
        return;
    }
    stopPlayback();
    AudioPlaybackResult made =
        playbackFactory_ ? playbackFactory_(path) : AudioPlaybackResult{nullptr, QStringLiteral("no player")};
    if (!made.player) {
        setErrorMessage(ModelDisplayPrivacy::userFacing(made.error));
        return;
    }
    replacePlayer(std::move(made.player));
    setPlayingID(record.id);
    setPlaybackLoaded(true);
    setPlaybackDuration(player_->duration());
    resumePlayback();
}

void AppModel::resumePlayback() {
    if (captureBusy() || !player_) return;
    if (player_->duration() <= player_->currentTime()) player_->setCurrentTime(0);
    player_->setRate(static_cast<float>(playbackRate_));
    if (!player_->play()) {
        setErrorMessage(L10n::t(QStringLiteral("ui.1b937d57354e2c1a")));
        return;
    }
    setIsPlaying(true);
    setPlaybackDuration(player_->duration());
    updatePlaybackPosition();
    QPointer<AppModel> self = this;
    playbackTimer_ = clock_->repeat(playbackTickSeconds, [self] {
        // The tick's work runs from the event loop, never inside another operation.
        if (self)
            self->clock_->post([self] {
                if (self) self->playbackTick();
            });
    });
}

void AppModel::playbackTick() {
    if (!player_) return;
    updatePlaybackPosition();
    if (!player_->isPlaying()) {
        setIsPlaying(false);
        playbackTimer_.reset();
    }
}

void AppModel::pausePlayback() {
    if (player_) player_->pause();
    setIsPlaying(false);
    playbackTimer_.reset();
}

void AppModel::stopPlayback() {
    if (player_) player_->stop();
    if (player_) replacePlayer(nullptr);
    setIsPlaying(false);
    setPlayingID(std::nullopt);
    setPlaybackRecordingFile(std::nullopt);
    setPlaybackLoaded(false);
    playbackTimer_.reset();
    setPlaybackPosition(0);
    setPlaybackDuration(0);
}

void AppModel::seek(double seconds) {
    if (!std::isfinite(seconds) || !player_) return;
    const double duration = std::max(0.0, player_->duration());
    player_->setCurrentTime(std::clamp(seconds, 0.0, duration));
    updatePlaybackPosition();
}

void AppModel::updatePlaybackPosition() {
    if (!player_) return;
    setPlaybackPosition(player_->currentTime());
    if (playbackRecordingFile_) {
        setPlayingID(
            RecordingTimeline::recordID(playbackPosition_, *playbackRecordingFile_, recordsOf(selected())));
    }
}

void AppModel::toggleRecordingPlayback() {
    if (captureBusy()) return;
    const QString choice = playbackFileChoice();
    if (choice.isEmpty()) return;
    if (!(playbackRecordingFile_ == choice && player_)) {
        if (!captureBusy() && availableRecordings().contains(choice)) {
            QString error;
            if (!loadRecording(choice, &error)) setErrorMessage(ModelDisplayPrivacy::userFacing(error));
        }
    }
    if (isPlaying_) {
        pausePlayback();
    } else {
        resumePlayback();
    }
}
