#pragma once

#include <QWidget>

// The card container: content padded by `padding` on white, in a rounded rectangle (radius 16) outlined
// by a 1-pixel line in the theme's line colour at 0.9 opacity.
class CardFrame : public QWidget {
    Q_OBJECT
  public:
    explicit CardFrame(double padding, QWidget* parent = nullptr);
    // Puts `content` into the card (the card takes ownership); replaces any previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QWidget* content_ = nullptr;
};
