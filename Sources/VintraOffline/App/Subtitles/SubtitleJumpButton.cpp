#include "App/Subtitles/SubtitleJumpButton.h"

#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSymbolSize = 12;
constexpr int kGap = 6;
constexpr QMargins kPadding(16, 9, 16, 9);
}  // namespace

SubtitleJumpButton::SubtitleJumpButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(Theme::font(12, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QSize SubtitleJumpButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = kSymbolSize + kGap + metrics.horizontalAdvance(text());
    const int height = std::max(kSymbolSize, metrics.height());
    return QSize(width, height).grownBy(kPadding);
}

void SubtitleJumpButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);
    // A translucent dark glass over the captions, lighter while pressed.
    painter.fillPath(capsule, QColor::fromRgbF(0.16f, 0.17f, 0.22f, isDown() ? 0.95f : 0.8f));
    painter.strokePath(capsule, QPen(QColor::fromRgbF(1, 1, 1, 0.2f), 1));

    const QRect content = rect().marginsRemoved(kPadding);
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    const QPixmap glyph = SymbolSet::pixmap(QStringLiteral("arrow.down.to.line"), Qt::white, kSymbolSize,
                                            devicePixelRatioF());
    const int symbolX = rightToLeft ? content.right() - kSymbolSize + 1 : content.left();
    painter.drawPixmap(QPointF(symbolX, content.top() + (content.height() - kSymbolSize) / 2.0), glyph);
    QRect label = content;
    if (rightToLeft) {
        label.setRight(content.right() - kSymbolSize - kGap);
    } else {
        label.setLeft(content.left() + kSymbolSize + kGap);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeading, text());
}
