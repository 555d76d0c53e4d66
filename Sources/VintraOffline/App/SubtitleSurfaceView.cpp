#include "App/SubtitleSurfaceView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <cmath>

SubtitleSurfaceView::SubtitleSurfaceView(QWidget* content, double opacity, QWidget* parent)
    : QWidget(parent), content_(content), backgroundOpacity_(clampOpacity(opacity)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    content_->setParent(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    content_->setAutoFillBackground(false);
    content_->setGeometry(rect());
    ready_ = true;
}

double SubtitleSurfaceView::clampOpacity(double opacity) {
    if (!std::isfinite(opacity)) return 0.95;
    return std::clamp(opacity, 0.1, 1.0);
}

void SubtitleSurfaceView::setBackgroundOpacity(double opacity) {
    backgroundOpacity_ = clampOpacity(opacity);
}

void SubtitleSurfaceView::requestRepaint(bool shadow) {
    refreshShadow_ = refreshShadow_ || shadow;
    if (repaintScheduled_) return;
    repaintScheduled_ = true;
    QPointer<SubtitleSurfaceView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->repaintPass();
    });
}

void SubtitleSurfaceView::repaintPass() {
    repaintScheduled_ = false;
    ++repaintPasses_;
    // update() covers the surface and every visible child; hidden branches are skipped by Qt itself.
    update();
    content_->update();
    if (refreshShadow_) {
        // The window's shadow follows its painted shape; a translucent window is re-composited on update.
        if (QWidget* top = window(); top != this) top->update();
        ++shadowRefreshes_;
        refreshShadow_ = false;
    }
}

void SubtitleSurfaceView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(path, QColor::fromRgbF(0.075f, 0.085f, 0.13f, float(backgroundOpacity_)));
}

void SubtitleSurfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!ready_ || event->size() == event->oldSize()) return;
    content_->setGeometry(rect());
    requestRepaint(true);
}
