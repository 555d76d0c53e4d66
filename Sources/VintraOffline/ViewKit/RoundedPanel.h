#pragma once

#include <QColor>
#include <QWidget>

// A plain container drawn as a filled rounded rectangle, optionally outlined by a 1-pixel line; its
// children are laid out by whatever layout the owner gives it. Children are clipped to nothing: a child
// that paints to the edges should leave the corners to the panel (a margin at least the radius).
class RoundedPanel : public QWidget {
    Q_OBJECT
  public:
    RoundedPanel(const QColor& fill, double radius, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    const QColor& fill() const { return fill_; }
    double radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor fill_;
    QColor outline_;  // invalid: none
    double radius_;
};
