#include "ViewKit/BrandMark.h"

#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ViewKit/ViewResources.h"

#include <QPainter>

#include <cmath>

BrandMark::BrandMark(double size, QWidget* parent)
    : QWidget(parent), size_(std::max(1, int(std::lround(size)))) {
    setFixedSize(size_, size_);
}

QSize BrandMark::sizeHint() const {
    return QSize(size_, size_);
}

const std::optional<QImage>& BrandMark::icon() {
    // A function-local static: initialised once even if first reached from two threads.
    static const std::optional<QImage> image = []() -> std::optional<QImage> {
        QImage loaded(viewResourcesDirectory() + QStringLiteral("/AppIcon.png"));
        if (loaded.isNull()) return std::nullopt;
        return loaded;
    }();
    return image;
}

void BrandMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const auto& image = icon()) {
        const QSizeF fitted = QSizeF(image->size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                            fitted);
        painter.drawImage(target, *image);
        return;
    }
    painter.drawPixmap(
        rect(), SymbolSet::pixmap(QStringLiteral("doc.text"), Theme::accent(), size_, devicePixelRatioF()));
}
