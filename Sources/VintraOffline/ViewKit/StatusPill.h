#pragma once

#include <QWidget>

// A capsule with a 5-pixel dot and one line of 11 px medium text: mint when active, muted otherwise.
// A status is read whole or not at all, so the pill is as wide as its text and layouts never squeeze it
// (its minimum is its size); a caller with a text that could grow without bound shortens it by design.
class StatusPill : public QWidget {
    Q_OBJECT
  public:
    StatusPill(const QString& text, bool active, QWidget* parent = nullptr);
    void setText(const QString& text);
    void setActive(bool active);
    const QString& text() const { return text_; }
    bool active() const { return active_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString text_;
    bool active_;
};
