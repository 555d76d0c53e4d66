#include "App/Account/AccountFeedbackBanner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

AccountFeedbackBanner::AccountFeedbackBanner(CommerceModel* commerce, QWidget* parent)
    : QWidget(parent), commerce_(commerce) {
    setObjectName(QStringLiteral("account.banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(13, 13, 13, 13);
    label_ = new SymbolText(QStringLiteral("checkmark.circle"), 11, QFont::Normal, Theme::mint(), this);
    label_->text()->setWordWrap(true);
    row->addWidget(label_, 1);
    connect(commerce, &CommerceModel::feedbackChanged, this, &AccountFeedbackBanner::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &AccountFeedbackBanner::sync);
    sync();
}

void AccountFeedbackBanner::sync() {
    if (!commerce_) return;
    const std::optional<QString>& error = commerce_->error();
    const std::optional<QString>& message = commerce_->message();
    const std::optional<QString>& shown = error ? error : message;
    setVisible(shown.has_value());
    if (!shown) return;
    error_ = error.has_value();
    const QColor colour = error_ ? kSystemOrange : Theme::mint();
    label_->setSymbol(error_ ? QStringLiteral("exclamationmark.circle") : QStringLiteral("checkmark.circle"));
    label_->setColour(colour);
    label_->setText(storedTextShown(*shown));
    update();
}

void AccountFeedbackBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 9, 9);
    painter.fillPath(path, Theme::withOpacity(error_ ? kSystemOrange : Theme::mint(), 0.07));
}
