#pragma once

#include <QPointer>

#include "ViewKit/CardFrame.h"

class CommerceModel;
class QLabel;
class QProgressBar;
class QPushButton;

// The models tab's download card: the preparation's status, a bar with the current step, the byte counts,
// speed and percentage, and the one button that starts, repeats or cancels the preparation. It reads the
// service model's flags and progress and keeps the last figures after a preparation ends.
class ModelDownloadCard final : public CardFrame {
    Q_OBJECT
  public:
    explicit ModelDownloadCard(CommerceModel* commerce, QWidget* parent = nullptr);

    QLabel* title() const { return title_; }
    QLabel* checkMark() const { return check_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* step() const { return step_; }
    QWidget* figures() const { return figures_; }
    QLabel* bytesText() const { return bytes_; }
    QLabel* speedText() const { return speed_; }
    QLabel* percentText() const { return percent_; }
    QPushButton* actionButton() const { return action_; }

    void sync();

  private:
    void act();

    QPointer<CommerceModel> commerce_;
    QLabel* title_;
    QLabel* check_;
    QProgressBar* bar_;
    QLabel* step_;
    QWidget* figures_;
    QLabel* bytes_;
    QLabel* speed_;
    QLabel* percent_;
    QPushButton* action_;
    QLabel* footnote_;
};
