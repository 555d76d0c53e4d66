#include "ViewKit/SymbolLabel.h"

#include "ViewKit/SymbolSet.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& colour,
                         QWidget* parent)
    : QWidget(parent), symbol_(symbol), colour_(colour) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(std::max(4, int(std::lround(font.pixelSize() * 0.45))));
    icon_ = new QLabel(this);
    text_ = new QLabel(text, this);
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(font);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    setColour(colour);
}

void SymbolLabel::setText(const QString& text) {
    text_->setText(text);
}

void SymbolLabel::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    renderSymbol();
}

void SymbolLabel::setColour(const QColor& colour) {
    colour_ = colour;
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, colour);
    text_->setPalette(palette);
    renderSymbol();
}

QString SymbolLabel::text() const {
    return text_->text();
}

void SymbolLabel::renderSymbol() {
    const int size = std::max(8, text_->font().pixelSize() > 0 ? text_->font().pixelSize() : 12);
    icon_->setPixmap(SymbolSet::pixmap(symbol_, colour_, size, devicePixelRatioF()));
    icon_->setFixedSize(size, size);
}
