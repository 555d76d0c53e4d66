#include "App/Subtitles/SubtitleHeaderButton.h"

#include "ViewKit/SymbolSet.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSymbolSize = 14;
}

SubtitleHeaderButton::SubtitleHeaderButton(const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
    setFixedSize(30, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void SubtitleHeaderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(plate, QColor::fromRgbF(1, 1, 1, isDown() ? 0.2f : 0.12f));
    const QPixmap glyph = SymbolSet::pixmap(symbol_, Qt::white, kSymbolSize, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - kSymbolSize) / 2.0, (height() - kSymbolSize) / 2.0), glyph);
}
