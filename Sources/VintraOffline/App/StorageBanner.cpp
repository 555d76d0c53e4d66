#include "App/StorageBanner.h"

#include "Model/AppModel.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// The system orange the warning is tinted with.
QColor orange() {
    return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

}  // namespace

StorageBanner::StorageBanner(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("storage-error-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("storage-error-icon"));
    icon->setProperty("symbol", QStringLiteral("exclamationmark.triangle"));
    icon->setPixmap(SymbolSet::pixmap(QStringLiteral("exclamationmark.triangle"), orange(), 13, devicePixelRatioF()));
    row->addWidget(icon);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("storage-error-message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(Theme::font(12));
    row->addWidget(message_, 1);

    const QString retryKey = QStringLiteral("ui.b8784c8dd5636ff2");
    retry_ = new SecondaryButton(L10n::t(QStringLiteral("ui.b8784c8dd5636ff2")), this);
    retry_->setObjectName(QStringLiteral("storage-retry"));
    retry_->setProperty("textKey", retryKey);
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (model_) retryTask_.emplace(model_->retryStorage());
    });
    row->addWidget(retry_);

    const QString revealKey = QStringLiteral("ui.da99ea1331dc3046");
    reveal_ = new SecondaryButton(L10n::t(QStringLiteral("ui.da99ea1331dc3046")), this);
    reveal_->setObjectName(QStringLiteral("storage-open-folder"));
    reveal_->setProperty("textKey", revealKey);
    connect(reveal_, &QPushButton::clicked, this, [this] {
        if (model_) model_->openDataDirectory();
    });
    row->addWidget(reveal_);

    connect(model, &AppModel::storageErrorChanged, this, &StorageBanner::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, &StorageBanner::sync);
    sync();
}

void StorageBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(orange(), 0.12));
}

void StorageBanner::sync() {
    if (!model_) return;
    const std::optional<QString>& error = model_->storageError();
    setVisible(error.has_value());
    message_->setText(error ? storedTextShown(*error) : QString());
}
