#include "ViewKit/KitButtons.h"

#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QSize labelSize(const QPushButton* button, const QMargins& padding) {
    const QFontMetrics metrics(button->font());
    const QSize text(metrics.horizontalAdvance(button->text()), metrics.height());
    return QSize(text.width() + padding.left() + padding.right(),
                 text.height() + padding.top() + padding.bottom());
}

void drawLabel(QPainter& painter, const QPushButton* button, const QColor& colour) {
    painter.setPen(colour);
    painter.setFont(button->font());
    painter.drawText(button->rect(), Qt::AlignCenter | Qt::TextSingleLine, button->text());
}

}  // namespace

PrimaryButton::PrimaryButton(const QString& text, bool compact, QWidget* parent)
    : QPushButton(text, parent), compact_(compact) {
    setFont(Theme::font(compact ? 12 : 13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

QMargins PrimaryButton::padding() const {
    return compact_ ? QMargins(13, 9, 13, 9) : QMargins(19, 12, 19, 12);
}

QSize PrimaryButton::sizeHint() const {
    return labelSize(this, padding());
}

void PrimaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, Theme::withOpacity(Theme::accent(), isDown() ? 0.8 : 1.0));
    drawLabel(painter, this, Qt::white);
}

SecondaryButton::SecondaryButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Theme::font(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
}

QSize SecondaryButton::sizeHint() const {
    return labelSize(this, padding());
}

void SecondaryButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(path, isDown() ? Theme::line() : QColor(Qt::white));
    QPen pen(Theme::line(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
    drawLabel(painter, this, Theme::ink());
}
