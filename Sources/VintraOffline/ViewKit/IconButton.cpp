#include "ViewKit/IconButton.h"

#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
// A 14-point symbol glyph is about 17 pixels tall; drawn on a 16-pixel grid here.
constexpr int kSymbolSize = 16;
}  // namespace

IconButton::IconButton(const QString& symbol, const QString& help, bool selected, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), selected_(selected) {
    setFixedSize(34, 34);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setHelp(help);
}

void IconButton::setSymbol(const QString& symbol) {
    if (symbol_ == symbol) return;
    symbol_ = symbol;
    update();
}

void IconButton::setHelp(const QString& help) {
    help_ = help;
    setAccessibleName(help);
    setAccessibleDescription(help);
    quickHelp(this, help);
}

void IconButton::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(plate, Theme::soft());
    }
    const QPixmap glyph = SymbolSet::pixmap(symbol_, selected_ ? Theme::accent() : Theme::muted(),
                                            kSymbolSize, devicePixelRatioF());
    const QPointF origin((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0);
    painter.drawPixmap(origin, glyph);
}
