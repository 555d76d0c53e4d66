#include "App/Subtitles/CaptionColourSwatch.h"

#include "ViewKit/QuickHelp.h"
#include "ViewKit/Theme.h"

#include <QPainter>

CaptionColourSwatch::CaptionColourSwatch(const QColor& colour, const QString& name, QWidget* parent)
    : QAbstractButton(parent), colour_(colour) {
    setFixedSize(27, 27);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name);
    quickHelp(this, name);
}

void CaptionColourSwatch::setRinged(bool ringed) {
    if (ringed_ == ringed) return;
    ringed_ = ringed;
    update();
}

void CaptionColourSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour_);
    painter.drawEllipse(circle);
    if (ringed_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::accent(), 3));
        painter.drawEllipse(circle);
    }
}
