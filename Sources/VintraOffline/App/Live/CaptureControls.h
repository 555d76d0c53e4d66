#pragma once

#include "App/LiveViewKit.h"
#include "ViewKit/KitButtons.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

class AppModel;
class AudioMeter;
class DurationLabel;
class QProgressBar;

// The capture bar along the bottom of the live page: the audio source and what capture is doing, the
// input level meter, the records still waiting for recognition (with a give-up button once capture has
// stopped), the import (or stop-demo) button and the primary start/stop button. Every decision comes from
// captureControlsState; the buttons only call the model.
class CaptureControls final : public QWidget {
    Q_OBJECT
  public:
    explicit CaptureControls(AppModel* model, QWidget* parent = nullptr);

    QPushButton* primaryButton() const { return primary_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* stopDemoButton() const { return stopDemo_; }
    QPushButton* cancelRecognitionButton() const { return cancel_; }
    QLabel* pendingLabel() const { return pending_; }
    AudioMeter* meter() const { return meter_; }
    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<AppModel> model_;
    SyncOncePerPass pass_;
    QLabel* sourceSymbol_;
    QLabel* title_;
    DurationLabel* duration_;
    QLabel* engine_;
    AudioMeter* meter_;
    QLabel* pending_;
    QPushButton* cancel_;
    SecondaryButton* stopDemo_;
    SecondaryButton* import_;
    QPushButton* primary_;
    QLabel* primarySymbol_;
    QProgressBar* primaryBusy_;
    QLabel* primaryText_;
};
