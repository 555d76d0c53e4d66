#include "App/Subtitles/SubtitleSurfaceView.h"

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

std::vector<QWidget*> SubtitleSurfaceView::markVisibleContent(QWidget* widget) {
    std::vector<QWidget*> marked;
    std::vector<QWidget*> pending{widget};
    while (!pending.empty()) {
        QWidget* next = pending.back();
        pending.pop_back();
        if (!next || next->isHidden()) continue;
        const QRegion visible = next->visibleRegion();
        if (visible.isEmpty()) continue;
        next->update(visible);
        marked.push_back(next);
        const QList<QWidget*> children = next->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Reversed onto the stack, so children are walked in their order.
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (!(*child)->isWindow()) pending.push_back(*child);
        }
    }
    return marked;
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
    emit repainting();
    update();
    markVisibleContent(content_);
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
