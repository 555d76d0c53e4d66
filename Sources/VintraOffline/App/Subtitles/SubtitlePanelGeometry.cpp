#include "App/Subtitles/SubtitlePanelGeometry.h"

QRect SubtitlePanelGeometry::initialFrame(const QSize& size, const std::optional<QRect>& screenArea) {
    if (!screenArea) return QRect(QPoint(0, 0), size);
    const int x = screenArea->x() + screenArea->width() / 2 - 500;
    const int y = screenArea->y() + screenArea->height() - 80 - size.height();
    return QRect(QPoint(x, y), size);
}
