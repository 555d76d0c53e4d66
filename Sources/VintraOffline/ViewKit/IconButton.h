#pragma once

#include <QAbstractButton>

// A square 34 x 34 button showing one symbol: accent on the soft plate when selected, muted on nothing
// otherwise. Its help text is the hover help, the accessible name and the accessible description.
class IconButton : public QAbstractButton {
    Q_OBJECT
  public:
    IconButton(const QString& symbol, const QString& help, bool selected = false, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setHelp(const QString& help);
    void setSelected(bool selected);
    const QString& symbol() const { return symbol_; }
    const QString& help() const { return help_; }
    bool selected() const { return selected_; }

    QSize sizeHint() const override { return QSize(34, 34); }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    QString help_;
    bool selected_ = false;
};
