#include "ViewKit/CardFrame.h"

#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

CardFrame::CardFrame(double padding, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    const int margin = int(std::lround(std::max(0.0, padding)));
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
}

void CardFrame::setContent(QWidget* content) {
    if (content_ != nullptr) content_->deleteLater();
    content_ = content;
    if (content != nullptr) layout()->addWidget(content);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is centred on the shape's edge, as a stroked path is.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, 16, 16);
    painter.fillPath(path, Qt::white);
    QPen pen(Theme::withOpacity(Theme::line(), 0.9), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(path, pen);
}
