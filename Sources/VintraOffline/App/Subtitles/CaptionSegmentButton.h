#pragma once

#include <QAbstractButton>

// One choice of the popover's displayed-content row: its text centred with 9 points above and below, in
// white on the accent colour when chosen, else in faded white on nothing; always outlined in faint white.
class CaptionSegmentButton final : public QAbstractButton {
    Q_OBJECT
  public:
    explicit CaptionSegmentButton(const QString& text, QWidget* parent = nullptr);
    bool chosen() const { return chosen_; }
    void setChosen(bool chosen);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool chosen_ = false;
};
