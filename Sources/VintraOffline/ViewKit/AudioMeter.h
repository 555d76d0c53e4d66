#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <functional>

// One bar of the input level meter at a point in time (seconds since 2001-01-01 00:00:00 UTC). Active
// bars follow a sine pattern scaled by the level (not clamped or smoothed); idle bars have fixed heights.
struct MeterBar {
    double height = 0;
    QColor color;
};
MeterBar audioMeterBar(int index, double seconds, float level, bool active);

// The animated meter: 24 bars 3 wide with 3 between them (141 x 32), redrawn at most every 0.12 s and only
// while active; an idle meter is drawn once and stays still.
class AudioMeter : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kBars = 24;
    static constexpr int kInterval = 120;  // milliseconds between redraws

    explicit AudioMeter(QWidget* parent = nullptr);
    void setLevel(float level);
    void setActive(bool active);
    float level() const { return level_; }
    bool active() const { return active_; }
    bool animating() const { return timer_.isActive(); }
    // The time source of the animation; tests give a fixed one.
    void setClock(std::function<double()> secondsSinceReferenceDate);
    QSize sizeHint() const override { return QSize(141, 32); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void updateAnimation();
    void updateAccessibleName();

    float level_ = 0;
    bool active_ = false;
    QTimer timer_;
    std::function<double()> clock_;
};
