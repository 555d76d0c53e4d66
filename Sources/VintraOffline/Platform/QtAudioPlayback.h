#pragma once

#include <QString>
#include <memory>

#include "Services/AudioPlayback.h"

class QAudioOutput;
class QMediaPlayer;

// The recording player over Qt Multimedia. Qt loads media asynchronously, while the model reads the
// length as soon as the player exists, so the length comes from the WAV header, read here once. The
// player and its audio output are made only on the first play(), so a player can be created, measured
// and positioned where no sound device exists (headless runs); nothing here waits for Qt's loading, and
// no event loop is ever entered. Used on the GUI thread only.
class QtAudioPlayback final : public AudioPlayback {
  public:
    // Fails (with a user-facing description) when the file cannot be read. A file that can be read but
    // is no valid WAV gives a player whose duration is 0 and whose play() returns false.
    static AudioPlaybackResult open(const QString& filePath);

    ~QtAudioPlayback() override;

    double duration() const override { return duration_; }
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    bool isPlaying() const override;
    float rate() const override { return rate_; }
    void setRate(float rate) override;
    bool play() override;
    void pause() override;
    void stop() override;

  private:
    QtAudioPlayback(QString path, double duration, bool valid);
    bool ensurePlayer();
    void applyPendingPosition();

    QString path_;
    double duration_ = 0;
    bool valid_ = false;
    float rate_ = 1.0f;
    double position_ = 0;       // the position while no loaded player holds it
    bool seekPending_ = false;  // position_ must be applied once the media has loaded
    bool loaded_ = false;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
};
