#include "App/Subtitles/CaptionSegmentButton.h"

#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>

CaptionSegmentButton::CaptionSegmentButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(Theme::font(13));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CaptionSegmentButton::setChosen(bool chosen) {
    if (chosen_ == chosen) return;
    chosen_ = chosen;
    update();
}

QSize CaptionSegmentButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 8, metrics.height() + 18);
}

void CaptionSegmentButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    if (chosen_) painter.fillPath(shape, Theme::accent());
    painter.strokePath(shape, QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));
    painter.setPen(QColor::fromRgbF(1, 1, 1, chosen_ ? 1.0f : 0.75f));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}
