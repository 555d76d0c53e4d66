#pragma once

#include <QWidget>

class QLabel;

// A text with its symbol in front, in one font and one colour: the symbol is drawn at the text's pixel
// size. The text is plain, shown as given.
class SymbolLabel : public QWidget {
    Q_OBJECT
  public:
    SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& colour,
                QWidget* parent = nullptr);
    void setText(const QString& text);
    void setSymbol(const QString& symbol);
    void setColour(const QColor& colour);
    QString text() const;
    const QString& symbol() const { return symbol_; }

  private:
    void renderSymbol();

    QString symbol_;
    QColor colour_;
    QLabel* icon_;
    QLabel* text_;
};
