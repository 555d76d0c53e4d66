#pragma once

#include <QString>

#include <functional>
#include <memory>

// The recording player as the application model sees it. One player is made for one file and is never
// re-pointed; the model drops it and asks the factory for a new one when another file is to play.
// Everything is called on the GUI thread.
class AudioPlayback {
  public:
    virtual ~AudioPlayback() = default;

    // Length of the loaded audio in seconds (0 while the length is not known yet).
    virtual double duration() const = 0;
    // Position in seconds; setting it moves the position.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Whether the player is producing sound now.
    virtual bool isPlaying() const = 0;
    // Speed factor, 1 is normal.
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;
    // Starts or resumes at currentTime(); false when playback could not start.
    virtual bool play() = 0;
    // Stops producing sound and keeps currentTime().
    virtual void pause() = 0;
    // Stops and releases what the player holds for playing.
    virtual void stop() = 0;
};

// What a factory hands back: a player, or no player and the failure's user-facing description.
struct AudioPlaybackResult {
    std::unique_ptr<AudioPlayback> player;
    QString error;
};

// Makes a player for the audio file at an absolute path. Runs on the GUI thread.
using AudioPlaybackFactory = std::function<AudioPlaybackResult(const QString& filePath)>;

// The platform player (QMediaPlayer with rate control), defined in the platform layer. The application
// entry passes it to the model; the model itself only ever calls the factory it was given.
AudioPlaybackResult makePlatformAudioPlayback(const QString& filePath);
