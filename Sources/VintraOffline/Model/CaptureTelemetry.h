#pragma once

#include <QObject>

// The latest capture meter reading for the live page: input level and the seconds captured so far in the
// running capture. A setter tells observers only on a real change.
class CaptureTelemetry : public QObject {
    Q_OBJECT
  public:
    explicit CaptureTelemetry(QObject* parent = nullptr) : QObject(parent) {}

    float level() const { return level_; }
    double duration() const { return duration_; }

    void setLevel(float level) {
        if (level == level_) return;
        level_ = level;
        emit levelChanged();
    }
    void setDuration(double duration) {
        if (duration == duration_) return;
        duration_ = duration;
        emit durationChanged();
    }

  signals:
    void levelChanged();
    void durationChanged();

  private:
    float level_ = 0;
    double duration_ = 0;
};
