#pragma once

#include "App/LiveViewKit.h"

#include <QPointer>
#include <QWidget>

class AppModel;
class QLabel;
class QProgressBar;

// The caption of the utterance being spoken now, under the stored records: its status, source line and
// growing translation on a soft card with an accent bar; while capture runs with no utterance open and
// nothing pending, a listening placeholder; otherwise nothing (the view hides).
class CurrentUtteranceView final : public QWidget {
    Q_OBJECT
  public:
    explicit CurrentUtteranceView(AppModel* model, QWidget* parent = nullptr);

    // Applies the model's state now (it also follows the model by itself, once per pass).
    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPointer<AppModel> model_;
    SyncOncePerPass pass_;
    bool card_ = false;
    QWidget* draft_;
    QLabel* status_;
    QLabel* hint_;
    QLabel* source_;
    QLabel* translation_;
    QLabel* waiting_;
    QWidget* placeholder_;
    QLabel* listening_;
};
