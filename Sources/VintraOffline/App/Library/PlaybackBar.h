#pragma once

#include <QPointer>
#include <QWidget>

class AppModel;
class IconButton;
class QLabel;
class QSlider;

// The strip along the bottom of the page column for whatever audio the model has loaded: play or pause,
// what is loaded (the lecture recording or one segment), elapsed time, a position slider, total time and
// close. It shows itself while audio is loaded and the library page does not already show that
// recording's player, and is disabled while capture runs or starts. The slider works in milliseconds and
// is set under a signal blocker, so the position ticks never seek; only the user's moves do.
class PlaybackBar final : public QWidget {
    Q_OBJECT
  public:
    PlaybackBar(AppModel* model, QWidget* parent);

    IconButton* playPauseButton() const { return playPause_; }
    QLabel* title() const { return title_; }
    QLabel* elapsed() const { return elapsed_; }
    QSlider* slider() const { return slider_; }
    QLabel* total() const { return total_; }
    IconButton* closeButton() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void scheduleSync();
    void sync();

    QPointer<AppModel> model_;
    IconButton* playPause_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* total_ = nullptr;
    IconButton* close_ = nullptr;
    bool syncPending_ = false;
};
