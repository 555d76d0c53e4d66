#include "ViewKit/StatusPill.h"

#include "ViewKit/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
constexpr int kDot = 5;
constexpr int kSpacing = 6;
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 6;
}  // namespace

StatusPill::StatusPill(const QString& text, bool active, QWidget* parent)
    : QWidget(parent), text_(text), active_(active) {
    setFont(Theme::font(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void StatusPill::setText(const QString& text) {
    if (text_ == text) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void StatusPill::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

QSize StatusPill::sizeHint() const {
    // The text's advance is fractional: rounding it down would leave the last glyph without room.
    const int text = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_)));
    return QSize(kPaddingX * 2 + kDot + kSpacing + text, kPaddingY * 2 + QFontMetrics(font()).height());
}

QSize StatusPill::minimumSizeHint() const {
    return sizeHint();
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, active_ ? Theme::withOpacity(Theme::mint(), 0.08) : Theme::background());

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double dotX = rtl ? bounds.right() - kPaddingX - kDot : bounds.left() + kPaddingX;
    painter.setPen(Qt::NoPen);
    painter.setBrush(active_ ? Theme::mint() : Theme::withOpacity(Theme::muted(), 0.5));
    painter.drawEllipse(QRectF(dotX, bounds.center().y() - kDot / 2.0, kDot, kDot));

    const QRectF textRect = bounds.adjusted(rtl ? kPaddingX : kPaddingX + kDot + kSpacing, 0,
                                            rtl ? -(kPaddingX + kDot + kSpacing) : -kPaddingX, 0);
    painter.setPen(active_ ? Theme::mint() : Theme::muted());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading | Qt::TextSingleLine | Qt::TextDontClip,
                     text_);
}
