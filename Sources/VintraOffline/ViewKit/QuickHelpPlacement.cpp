#include "ViewKit/QuickHelpPlacement.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <limits>

QRectF QuickHelpPlacement::frame(const QRectF& anchor, const QSizeF& size, const QRectF& screen) {
    const double width = std::min(std::max(screen.width() - 16, 0.0), size.width());
    const double height = std::min(std::max(screen.height() - 16, 0.0), size.height());
    double y = anchor.bottom() + 6;
    if (!(y + height <= screen.bottom() - 8)) y = anchor.top() - 6 - height;
    double x = anchor.center().x() - width / 2;
    x = std::max(x, screen.left() + 8);
    x = std::min(x, screen.right() - 8 - width);
    y = std::min(y, screen.bottom() - 8 - height);
    y = std::max(y, screen.top() + 8);
    return QRectF(x, y, width, height);
}

QSizeF QuickHelpTextLayout::size(const QString& text, const QFont& font, double maximumWidth) {
    const QFontMetricsF metrics(font);
    const double natural = metrics.horizontalAdvance(text);
    const double width = std::min(std::max(std::ceil(natural) + 4, 1.0), maximumWidth);
    const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, width, std::numeric_limits<double>::max() / 4),
                                                Qt::TextWordWrap, text);
    const double height = std::max(std::ceil(wrapped.height()) + 2, 1.0);
    return QSizeF(width, height);
}

double QuickHelpTextLayout::maximumWidth(double screenWidth) {
    return std::min(std::max(screenWidth - 36, 40.0), 280.0);
}
