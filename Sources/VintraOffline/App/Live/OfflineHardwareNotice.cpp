#include "App/Live/OfflineHardwareNotice.h"

#include "App/LiveViewKit.h"
#include "Model/ModelNeighbours.h"
#include "ViewKit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
const QColor kForeground = Theme::withOpacity(kSystemRed, 0.8);
}  // namespace

OfflineHardwareNotice::OfflineHardwareNotice(CommercePort* commerce, QWidget* parent)
    : QWidget(parent), commerce_(commerce) {
    setObjectName(QStringLiteral("hardware.memory.notice"));
    setAccessibleName(QStringLiteral("hardware.memory.notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    row->addWidget(symbolLabel(QStringLiteral("exclamationmark.circle.fill"), kForeground, 19, this), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    title_ = plainLabel(15, QFont::DemiBold, kForeground, this);
    title_->setWordWrap(true);
    texts->addWidget(title_);
    message_ = plainLabel(12, QFont::Normal, kForeground, this);
    message_->setObjectName(QStringLiteral("hardware.memory.message"));
    message_->setWordWrap(true);
    texts->addWidget(message_);
    row->addLayout(texts, 1);
    sync();
}

void OfflineHardwareNotice::sync() {
    setKeyText(title_, QStringLiteral("models.memoryMinimum"));
    message_->setText(commerce_ ? commerce_->hardwareRequirementsMessage() : QString());
}

void OfflineHardwareNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(Theme::withOpacity(kSystemRed, 0.2), 1));
    painter.setBrush(Theme::withOpacity(kSystemRed, 0.05));
    painter.drawRoundedRect(frame, 14, 14);
}
