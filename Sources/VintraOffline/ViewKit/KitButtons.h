#pragma once

#include <QPushButton>

// The two button looks of the kit. Neither draws a hover or a disabled look of its own.
//
// Primary: semibold white text on the accent colour (0.8 opacity while pressed), radius 10; 13 px text
// with 19 x 12 padding, or 12 px with 13 x 9 when compact.
class PrimaryButton : public QPushButton {
    Q_OBJECT
  public:
    explicit PrimaryButton(const QString& text, bool compact = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool compact() const { return compact_; }
    // The padding around the label, for layout and tests.
    QMargins padding() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool compact_;
};

// Secondary: medium 12 px ink text on white (the line colour while pressed), radius 9, outlined in the line
// colour, 13 x 9 padding.
class SecondaryButton : public QPushButton {
    Q_OBJECT
  public:
    explicit SecondaryButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QMargins padding() const { return QMargins(13, 9, 13, 9); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};
