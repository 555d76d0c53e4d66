#include "Platform/QtAudioPlayback.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "Platform/CaptureError.h"
#include "Platform/WavReader.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

// Enough for the header of any WAV file we write, and for the extra chunks other writers put first.
constexpr qint64 kHeaderLimit = 64 * 1024;

}  // namespace

AudioPlaybackResult QtAudioPlayback::open(const QString& filePath) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {nullptr, L10n::t(QStringLiteral("capture.recordingUnreadable"))};
    const QByteArray head = file.read(kHeaderLimit);
    const qint64 size = file.size();
    double duration = 0;
    bool valid = false;
    try {
        duration = WavReader::readFormat(head, static_cast<uint64_t>(std::max<qint64>(size, 0))).duration();
        valid = true;
    } catch (const CaptureError&) {
        // Not a WAV file we can play: the player exists, but refuses to start.
    }
    return {std::unique_ptr<AudioPlayback>(new QtAudioPlayback(filePath, duration, valid)), QString()};
}

QtAudioPlayback::QtAudioPlayback(QString path, double duration, bool valid)
    : path_(std::move(path)), duration_(duration), valid_(valid) {}

QtAudioPlayback::~QtAudioPlayback() {
    stop();
}

double QtAudioPlayback::currentTime() const {
    if (!player_ || !loaded_ || seekPending_) return position_;
    return std::min(duration_, static_cast<double>(player_->position()) / 1000.0);
}

void QtAudioPlayback::setCurrentTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    position_ = std::clamp(seconds, 0.0, duration_);
    seekPending_ = true;
    applyPendingPosition();
}

bool QtAudioPlayback::isPlaying() const {
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void QtAudioPlayback::setRate(float rate) {
    if (!std::isfinite(rate) || rate <= 0) return;
    rate_ = rate;
    if (player_) player_->setPlaybackRate(rate_);
}

bool QtAudioPlayback::ensurePlayer() {
    if (player_) return true;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return false;
    output_ = std::make_unique<QAudioOutput>(device);
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                     [this](QMediaPlayer::MediaStatus status) {
                         if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
                             loaded_ = true;
                             applyPendingPosition();
                         }
                     });
    player_->setSource(QUrl::fromLocalFile(path_));
    return player_->error() == QMediaPlayer::NoError;
}

void QtAudioPlayback::applyPendingPosition() {
    if (!player_ || !loaded_ || !seekPending_) return;
    player_->setPosition(static_cast<qint64>(std::llround(position_ * 1000.0)));
    seekPending_ = false;
}

bool QtAudioPlayback::play() {
    if (!valid_ || duration_ <= 0) return false;
    if (!ensurePlayer()) {
        stop();
        return false;
    }
    if (!seekPending_ && loaded_ && currentTime() >= duration_) {
        position_ = 0;
        seekPending_ = true;
    }
    if (!loaded_ && !seekPending_) seekPending_ = position_ > 0;
    applyPendingPosition();
    player_->setPlaybackRate(rate_);
    player_->play();
    return player_->error() == QMediaPlayer::NoError;
}

void QtAudioPlayback::pause() {
    if (!player_) return;
    position_ = currentTime();
    player_->pause();
}

void QtAudioPlayback::stop() {
    if (!player_) return;
    position_ = currentTime();
    seekPending_ = false;
    player_->stop();
    // Releasing the player and the output frees the sound device; a later play() makes new ones.
    player_.reset();
    output_.reset();
    loaded_ = false;
}

AudioPlaybackResult makePlatformAudioPlayback(const QString& filePath) {
    return QtAudioPlayback::open(filePath);
}
