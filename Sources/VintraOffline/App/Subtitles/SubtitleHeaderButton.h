#pragma once

#include <QAbstractButton>

// A button of the subtitle window's header: one white symbol, 30 x 28, on a faint white rounded plate.
class SubtitleHeaderButton final : public QAbstractButton {
    Q_OBJECT
  public:
    SubtitleHeaderButton(const QString& symbol, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override { return QSize(30, 28); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
};
