#pragma once

#include <QAbstractButton>

// The subtitle list's "back to the newest line" button: the down-to-line symbol and a label in white on a
// translucent capsule with a faint white outline, padded 16 x 9.
class SubtitleJumpButton final : public QAbstractButton {
    Q_OBJECT
  public:
    SubtitleJumpButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
