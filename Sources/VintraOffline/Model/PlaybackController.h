#pragma once
// Recording playback: one player at a time, a position timer while playing, and records mapped to their
// place in a recording of the selected lecture or to their own segment file. Every field has a change
// signal emitted only on a real change (a NaN always counts as one; the player always tells). Nothing
// plays while a capture is busy. GUI thread only.
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "Services/AudioPlayback.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/ModelClock.h"

class LibraryState;

class PlaybackController final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        std::shared_ptr<ModelClock> clock;
        AudioPlaybackFactory factory;  // none: no file ever plays
        QString dataDirectory;         // holds "Recordings" and "Segments"
        const LibraryState& library;   // the selected lecture's records and recordings
        std::function<bool()> captureBusy;
        std::function<void(const QString& message)> showError;  // a user-facing text
    };

    explicit PlaybackController(Context context, QObject* parent = nullptr);
    ~PlaybackController() override;

    bool follow() const { return follow_; }
    void setFollow(bool value);
    double rate() const { return rate_; }
    // Kept within 0.5 to 2.0; a value outside (or not finite) is undone, and the player keeps its rate.
    void setRate(double rate);
    const std::optional<QString>& recordingFile() const { return recordingFile_; }
    bool loaded() const { return loaded_; }
    const std::optional<QUuid>& playingID() const { return playingID_; }
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool isPlaying() const { return isPlaying_; }
    AudioPlayback* player() { return player_.get(); }
    // The recording the recording player plays or would load: the loaded one, else the selected
    // lecture's first.
    QString fileChoice() const;

    void play(const Transcript& record);
    void seekRecording(const Transcript& record);
    void playSegment(const Transcript& record);
    void toggleRecordingPlayback();
    void resume();
    void pause();
    void stop();
    void seek(double seconds);
    // Loads a recording of the data directory's "Recordings" folder into a new player without starting it
    // (nothing when it is already the loaded recording). False with the failure's own text in `error`:
    // "ui.005f9981c57b2d18" for a missing file or a name that is no recording name, else the player's.
    bool loadRecording(const QString& file, QString* error);

  signals:
    void followChanged();
    void rateChanged();
    void recordingFileChanged();
    void loadedChanged();
    void playingIDChanged();
    void positionChanged();
    void durationChanged();
    void isPlayingChanged();
    void playerChanged();

  private:
    template <typename T>
    void assign(T& field, const T& value, void (PlaybackController::*signal)());
    void setRecordingFile(const std::optional<QString>& value);
    void setLoaded(bool value);
    void setPlayingID(const std::optional<QUuid>& value);
    void setPosition(double value);
    void setDuration(double value);
    void setIsPlaying(bool value);
    void updatePosition();
    void tick();
    void replacePlayer(std::unique_ptr<AudioPlayback> player);
    QString recordingPath(const QString& file) const;
    QString segmentPath(const QString& file) const;
    QList<Transcript> selectedRecords() const;

    Context context_;
    bool follow_ = true;
    double rate_ = 1.0;
    std::optional<QString> recordingFile_;
    bool loaded_ = false;
    std::optional<QUuid> playingID_;
    double position_ = 0;
    double duration_ = 0;
    bool isPlaying_ = false;
    std::unique_ptr<AudioPlayback> player_;
    std::unique_ptr<ClockTimer> timer_;
};
