#include "App/Sheets/RenameSheet.h"

#include "App/LiveViewKit.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

RenameSheet::RenameSheet(const QString& draft, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rename-sheet"));
    setWindowTitle(QStringLiteral("VintraOffline"));
    setFixedWidth(430);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(20);
    auto* title = new QLabel(L10n::t(QStringLiteral("ui.2722b67409de437c")), this);
    title->setTextFormat(Qt::PlainText);
    title->setProperty("textKey", QStringLiteral("ui.2722b67409de437c"));
    title->setFont(Theme::font(20, QFont::DemiBold));
    layout->addWidget(title);
    field_ = new QLineEdit(draft, this);
    field_->setObjectName(QStringLiteral("rename-field"));
    setKeyPlaceholder(field_, QStringLiteral("ui.54bc377b5b19d8a5"));
    connect(field_, &QLineEdit::textEdited, this, &RenameSheet::draftEdited);
    connect(field_, &QLineEdit::returnPressed, this, &RenameSheet::commitRequested);
    layout->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new SecondaryButton(L10n::t(QStringLiteral("ui.2cd0f3be8738a86c")), this);
    cancel->setObjectName(QStringLiteral("rename-cancel"));
    cancel->setProperty("textKey", QStringLiteral("ui.2cd0f3be8738a86c"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &RenameSheet::cancelRequested);
    auto* save = new PrimaryButton(L10n::t(QStringLiteral("ui.a759dd2529f13569")), false, this);
    save->setObjectName(QStringLiteral("rename-save"));
    save->setProperty("textKey", QStringLiteral("ui.a759dd2529f13569"));
    // Return anywhere in the sheet saves, as it does in the field.
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &RenameSheet::commitRequested);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
}
