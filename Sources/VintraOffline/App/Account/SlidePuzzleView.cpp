#include "App/Account/SlidePuzzleView.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr qint64 kMaximumBytes = 500000;
constexpr int kMaximumSide = 2000;

}  // namespace

std::optional<QImage> SlidePuzzleView::decode(const QByteArray& data) {
    if (data.isEmpty() || data.size() > kMaximumBytes) return std::nullopt;
    QByteArray copy = data;
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(32);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaximumSide || size.height() > kMaximumSide) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

int SlidePuzzleView::shownHeight(QSize size, int shownWidth) {
    const double height = double(shownWidth) * size.height() / std::max(size.width(), 1);
    return int(std::lround(std::clamp(height, 0.0, double(kMaximumHeight))));
}

SlidePuzzleView::SlidePuzzleView(QImage background, QImage piece, double y, QWidget* parent)
    : QWidget(parent), background_(std::move(background)), piece_(std::move(piece)),
      y_(std::isfinite(y) ? y : 0) {
    setObjectName(QStringLiteral("account.captcha.puzzle"));
    height_ = shownHeight(background_.size(), kWidth);
    pieceHeight_ = shownHeight(piece_.size(), kPieceWidth);
    setFixedSize(kWidth, height_);
    setLayoutDirection(Qt::LeftToRight);
    setAccessibleName(L10n::t(QStringLiteral("ui.611f0a475e00a420")));
    setProperty("textKey", QStringLiteral("ui.611f0a475e00a420"));
}

void SlidePuzzleView::setOffset(double offset) {
    if (!std::isfinite(offset) || offset == offset_) return;
    offset_ = offset;
    update();
}

QRect SlidePuzzleView::pieceRect() const {
    return QRect(int(std::lround(offset_)), int(std::lround(y_)), kPieceWidth, pieceHeight_);
}

void SlidePuzzleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, kWidth, height_), background_);
    painter.drawImage(pieceRect(), piece_);
}
