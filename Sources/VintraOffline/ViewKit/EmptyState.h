#pragma once

#include <QWidget>

class QLabel;

// The placeholder of an empty page: a symbol on a soft rounded plate, a title and a centred detail text,
// centred in all the room it is given.
class EmptyState : public QWidget {
    Q_OBJECT
  public:
    EmptyState(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);
    void setTexts(const QString& title, const QString& detail);
    void setSymbol(const QString& symbol);
    QString symbol() const;
    QString title() const;
    QString detail() const;

  private:
    class SymbolPlate* plate_;
    QLabel* title_;
    QLabel* detail_;
};
