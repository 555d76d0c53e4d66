#pragma once

#include <QAbstractButton>
#include <QColor>

// A preset caption colour of the appearance popover: a 27-point circle of the colour, ringed 3 points wide
// in the accent colour while it is the caption colour.
class CaptionColourSwatch final : public QAbstractButton {
    Q_OBJECT
  public:
    CaptionColourSwatch(const QColor& colour, const QString& name, QWidget* parent = nullptr);
    const QColor& colour() const { return colour_; }
    bool ringed() const { return ringed_; }
    void setRinged(bool ringed);
    QSize sizeHint() const override { return QSize(27, 27); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor colour_;
    bool ringed_ = false;
};
