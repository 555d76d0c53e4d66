#include "App/Account/AccountIdentityCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "App/Account/AccountSheetLook.h"
#include "App/LiveViewKit.h"
#include "Model/CommerceModel.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

AccountIdentityCard::AccountIdentityCard(CommerceModel* commerce, QWidget* parent)
    : CardFrame(22, parent), commerce_(commerce) {
    setObjectName(QStringLiteral("account.identity"));
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(15);
    row->addWidget(symbolLabel(QStringLiteral("person.crop.circle.fill"), Theme::withOpacity(Theme::accent(), 0.75),
                               44, content));
    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    userName_ = plainLabel(18, QFont::DemiBold, Theme::ink(), content);
    userName_->setObjectName(QStringLiteral("account.identity.name"));
    column->addWidget(userName_);
    idRow_ = new QWidget(content);
    auto* idLayout = new QHBoxLayout(idRow_);
    idLayout->setContentsMargins(0, 0, 0, 0);
    idLayout->setSpacing(8);
    accountId_ = plainLabel(10, QFont::Normal, Theme::muted(), idRow_);
    accountId_->setObjectName(QStringLiteral("account.identity.uid"));
    accountId_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idLayout->addWidget(accountId_);
    copy_ = new QPushButton(idRow_);
    copy_->setObjectName(QStringLiteral("account.identity.copy"));
    copy_->setFlat(true);
    copy_->setAutoDefault(false);
    copy_->setFont(Theme::font(10));
    copy_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("doc.on.doc"), Theme::accent(), 10, devicePixelRatioF())));
    copy_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }")
                             .arg(Theme::accent().name()));
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (commerce_ && commerce_->account()) emit copyRequested(commerce_->account()->uid);
    });
    idLayout->addWidget(copy_);
    idLayout->addStretch(1);
    column->addWidget(idRow_);
    row->addLayout(column, 1);
    changePassword_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.08d00806241183c5"),
                                                        QStringLiteral("account.identity.changePassword"), content);
    connect(changePassword_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->openChangePassword();
    });
    row->addWidget(changePassword_);
    signOut_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.e76774368ccfd08d"),
                                                 QStringLiteral("account.identity.signOut"), content);
    connect(signOut_, &QPushButton::clicked, this, &AccountIdentityCard::signOutRequested);
    row->addWidget(signOut_);
    setContent(content);

    connect(commerce, &CommercePort::accountChanged, this, &AccountIdentityCard::sync);
    connect(commerce, &CommerceModel::busyChanged, this, &AccountIdentityCard::sync);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &AccountIdentityCard::sync);
    sync();
}

void AccountIdentityCard::sync() {
    if (!commerce_) return;
    const std::optional<AccountIdentity> account = commerce_->account();
    userName_->setText(account ? account->userName : QString());
    idRow_->setVisible(account.has_value());
    const QString uid = account ? account->uid : QString();
    setKeyText(accountId_, QStringLiteral("ui.f938895706d5c2f2"), {uid});
    copy_->setText(L10n::t(QStringLiteral("ui.63d90d977348ab1f")));
    copy_->setProperty("textKey", QStringLiteral("ui.63d90d977348ab1f"));
    copy_->setAccessibleName(L10n::t(QStringLiteral("ui.c8aebe63b34c6a6b")));
    copy_->setAccessibleDescription(L10n::t(QStringLiteral("ui.a53335597f76014c")));
    quickHelp(copy_, L10n::t(QStringLiteral("ui.a53335597f76014c")));
    copy_->setEnabled(!uid.isEmpty());
    const bool busy = commerce_->busy();
    changePassword_->setEnabled(!busy);
    signOut_->setEnabled(!busy);
    retextTree(this);
}
