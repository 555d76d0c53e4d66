#include "App/Account/AccountView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "App/Account/AccountAlertBox.h"
#include "App/Account/AccountFeedback.h"
#include "App/Account/AccountFeedbackBanner.h"
#include "App/Account/AccountIdentityCard.h"
#include "App/Account/AccountSheetLook.h"
#include "App/Account/ChangePasswordForm.h"
#include "App/Account/ModelDownloadCard.h"
#include "App/Account/ModelsList.h"
#include "App/Account/NativeAccountForm.h"
#include "App/Live/OfflineHardwareNotice.h"
#include "App/LiveViewKit.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/CommerceModel.h"
#include "ViewKit/BrandMark.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QWidget* padded(QWidget* child, QMargins margins, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(margins);
    layout->addWidget(child);
    return holder;
}

// The footer's translucent white strip.
class FooterStrip final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::withOpacity(Qt::white, 0.7));
    }
};

// Takes a tab's content off the screen now and deletes it once the current event is done.
template <typename Widget>
void drop(Widget*& widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

}  // namespace

AccountView::BusyRow AccountView::busyRow(bool busy, bool downloading, bool browserWaiting, int tab) {
    BusyRow row;
    // On the models tab the download card already shows a running download.
    row.shown = busy && !(tab == 1 && downloading);
    if (row.shown && (browserWaiting || downloading))
        row.cancelKey = downloading ? QStringLiteral("ui.8d12fc0d4eb26021") : QStringLiteral("ui.2cd0f3be8738a86c");
    return row;
}

AccountView::AccountView(CommerceModel* commerce, int initialTab, ModelClock& clock, QWidget* parent)
    : QDialog(parent), commerce_(commerce), clock_(clock), initialTab_(initialTab), tab_(initialTab == 1 ? 1 : 0) {
    setObjectName(QStringLiteral("account-sheet"));
    setWindowTitle(QStringLiteral("VintraOffline"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    Theme::applyLightPalette(this);
    build();
    new AccountErrorAlertPresenter(commerce, AccountAlertScope::account, this);
    connect(commerce, &CommerceModel::busyChanged, this, &AccountView::sync);
    connect(commerce, &CommerceModel::operationChanged, this, &AccountView::sync);
    connect(commerce, &CommercePort::downloadingChanged, this, &AccountView::sync);
    connect(commerce, &CommercePort::accountChanged, this, &AccountView::syncContent);
    connect(commerce, &CommerceModel::accountFormChanged, this, &AccountView::syncChangePassword);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, &AccountView::retext);
    syncContent();
    syncChangePassword();
    AccountSheetLook::withoutDefaultButtons(this);
}

AccountView::~AccountView() {
    if (changePassword_) {
        if (SheetPresenter::attachedSheet(this) == changePassword_) SheetPresenter::detach(this);
        delete changePassword_;
    }
}

ChangePasswordForm* AccountView::changePasswordForm() const {
    return changePassword_;
}

void AccountView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(25, 25, 25, 25);
    header->setSpacing(12);
    header->addWidget(new BrandMark(36, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(keyLabel(QStringLiteral("ui.cf62b4762d8d5890"), 18, QFont::DemiBold, Theme::ink(), this));
    titles->addWidget(keyLabel(QStringLiteral("ui.47c2c9eefb3e0183"), 10, QFont::Normal, Theme::muted(), this));
    header->addLayout(titles);
    header->addStretch(1);
    QPushButton* close = AccountSheetLook::secondaryButton(QStringLiteral("ui.3fd47edce45b3603"),
                                                           QStringLiteral("account.close"), this);
    connect(close, &QPushButton::clicked, this, &AccountView::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(25, 0, 25, 19);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("account.tabs"));
    tabs_->setExpanding(true);
    tabs_->setDrawBase(false);
    // The order is chosen here, Arabic included; the bar must not mirror it again.
    tabs_->setLayoutDirection(Qt::LeftToRight);
    tabRow->addWidget(tabs_);
    column->addLayout(tabRow);
    column->addWidget(ruleWidget(Qt::Horizontal, this, Theme::line()));

    notice_ = new OfflineHardwareNotice(commerce_, this);
    noticeHolder_ = padded(notice_, QMargins(25, 12, 25, 12), this);
    column->addWidget(noticeHolder_);
    card_ = new ModelDownloadCard(commerce_, this);
    cardHolder_ = padded(card_, QMargins(25, 16, 25, 16), this);
    column->addWidget(cardHolder_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("account.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(25, 25, 25, 25);
    innerLayout->setSpacing(18);
    banner_ = new AccountFeedbackBanner(commerce_, inner);
    innerLayout->addWidget(banner_);
    busyRow_ = new QWidget(inner);
    busyRow_->setObjectName(QStringLiteral("account.busy"));
    auto* busyLayout = new QHBoxLayout(busyRow_);
    busyLayout->setContentsMargins(0, 2, 0, 2);
    spinner_ = new QProgressBar(busyRow_);
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(16, 16);
    busyLayout->addWidget(spinner_);
    operation_ = plainLabel(11, QFont::Normal, Theme::ink(), busyRow_);
    operation_->setObjectName(QStringLiteral("account.busy.operation"));
    busyLayout->addWidget(operation_);
    busyLayout->addStretch(1);
    cancel_ = AccountSheetLook::secondaryButton(QStringLiteral("ui.2cd0f3be8738a86c"),
                                                QStringLiteral("account.busy.cancel"), busyRow_);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->cancel();
    });
    busyLayout->addWidget(cancel_);
    innerLayout->addWidget(busyRow_);
    contentHolder_ = new QWidget(inner);
    contentLayout_ = new QVBoxLayout(contentHolder_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(20);
    innerLayout->addWidget(contentHolder_);
    innerLayout->addStretch(1);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    inner->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* footer = new FooterStrip(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 18, 18, 18);
    footerRow->setSpacing(6);
    footerRow->addWidget(symbolLabel(QStringLiteral("lock.shield"), Theme::muted(), 10, footer));
    footerRow->addWidget(keyLabel(QStringLiteral("ui.aa4905f1e3511f9f"), 10, QFont::Normal, Theme::muted(), footer));
    footerRow->addStretch(1);
    column->addWidget(footer);

    buildTabs();
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) selectTab(tabs_->tabData(index).toInt());
    });
}

void AccountView::buildTabs() {
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    // Arabic reads the models tab first; the bar itself stays left to right.
    const bool arabic = L10n::language() == InterfaceLanguage::arabic;
    const int order[2] = {arabic ? 1 : 0, arabic ? 0 : 1};
    for (int tag : order) {
        const int index = tabs_->addTab(L10n::t(tag == 0 ? QStringLiteral("ui.3c1694abcc38049e")
                                                          : QStringLiteral("ui.ddae2aa9e57c1de1")));
        tabs_->setTabData(index, tag);
    }
    tabs_->setAccessibleName(L10n::t(QStringLiteral("ui.63338a9cc6da10a9")));
    for (int index = 0; index < tabs_->count(); ++index)
        if (tabs_->tabData(index).toInt() == tab_) tabs_->setCurrentIndex(index);
}

void AccountView::setInitialTab(int tab) {
    if (tab == initialTab_) return;
    initialTab_ = tab;
    selectTab(tab);
}

void AccountView::selectTab(int tab) {
    tab = tab == 1 ? 1 : 0;
    if (tab != tab_) {
        tab_ = tab;
        syncContent();
    }
    const QSignalBlocker quiet(tabs_);
    for (int index = 0; index < tabs_->count(); ++index)
        if (tabs_->tabData(index).toInt() == tab_) tabs_->setCurrentIndex(index);
}

void AccountView::sync() {
    if (!commerce_) return;
    noticeHolder_->setVisible(commerce_->physicalMemory() < CommerceModel::minimumMemoryBytes);
    notice_->sync();
    cardHolder_->setVisible(tab_ == 1);
    const BusyRow row = busyRow(commerce_->busy(), commerce_->downloading(), commerce_->browserWaiting(), tab_);
    busyRow_->setVisible(row.shown);
    operation_->setText(L10n::display(commerce_->operation()));
    cancel_->setVisible(row.cancelKey.has_value());
    if (row.cancelKey) {
        cancel_->setProperty("textKey", *row.cancelKey);
        cancel_->setText(L10n::t(*row.cancelKey));
    }
}

void AccountView::syncContent() {
    if (!commerce_) return;
    const bool signedIn = commerce_->account().has_value();
    // The tab's content: built when it is needed, dropped when it is not, so a form starts empty.
    if (tab_ != 0 || signedIn) drop(form_);
    if (tab_ != 0 || !signedIn) drop(identity_);
    if (tab_ == 0) drop(models_);
    if (tab_ == 0 && !signedIn && !form_) {
        form_ = new NativeAccountForm(commerce_, clock_, contentHolder_);
        contentLayout_->addWidget(form_);
    } else if (tab_ == 0 && signedIn && !identity_) {
        identity_ = new AccountIdentityCard(commerce_, contentHolder_);
        connect(identity_, &AccountIdentityCard::copyRequested, this, &AccountView::copyAccountId);
        connect(identity_, &AccountIdentityCard::signOutRequested, this, &AccountView::confirmSignOut);
        contentLayout_->addWidget(identity_);
    } else if (tab_ != 0 && !models_) {
        models_ = new ModelsList(commerce_, contentHolder_);
        connect(models_, &ModelsList::clearRequested, this, &AccountView::confirmClearCache);
        contentLayout_->addWidget(models_);
    }
    AccountSheetLook::withoutDefaultButtons(contentHolder_);
    sync();
}

void AccountView::syncChangePassword() {
    if (!commerce_) return;
    const bool wanted = commerce_->showChangePassword();
    if (wanted && !changePassword_) {
        auto* form = new ChangePasswordForm(commerce_, clock_, this);
        changePassword_ = form;
        InterfaceLanguageEnvironment::attach(form);
        connect(form, &ChangePasswordForm::closeRequested, this, [this] {
            if (commerce_) commerce_->setShowChangePassword(false);
        });
        SheetPresenter::attach(this, form);
        form->open();
    } else if (!wanted && changePassword_) {
        QPointer<ChangePasswordForm> form = changePassword_;
        changePassword_.clear();
        if (SheetPresenter::attachedSheet(this) == form) SheetPresenter::detach(this);
        form->hide();
        form->deleteLater();
    }
}

void AccountView::retext() {
    buildTabs();
    retextTree(this);
    sync();
}

void AccountView::copyAccountId(const QString& uid) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(uid);
    // Read back: a clipboard that refused the text (no owner, no display) reports failure.
    copySucceeded_ = !uid.isEmpty() && clipboard->text() == uid;
    openAccountAlert(this, QStringLiteral("account.copy.result"),
                     copySucceeded_ ? QStringLiteral("ui.324408ed6a3add8e") : QStringLiteral("ui.753d8bb0da9913ce"),
                     copySucceeded_ ? QStringLiteral("ui.837cf388e0ec24f3") : QStringLiteral("ui.ed4245ab2ea447aa"),
                     {{QStringLiteral("ui.fac2a67ad87807c4"), QMessageBox::RejectRole, QStringLiteral("account.copy.ok"), {}}});
}

void AccountView::confirmSignOut() {
    QPointer<CommerceModel> commerce = commerce_;
    openAccountAlert(this, QStringLiteral("account.signOut.alert"), QStringLiteral("ui.db139b4f724b47ea"),
                     QStringLiteral("ui.33963dc01c004c87"),
                     {{QStringLiteral("ui.2cd0f3be8738a86c"), QMessageBox::RejectRole,
                       QStringLiteral("account.signOut.cancel"), {}},
                      {QStringLiteral("ui.e76774368ccfd08d"), QMessageBox::DestructiveRole,
                       QStringLiteral("account.signOut.confirm"), [commerce] {
                           if (commerce) commerce->logout();
                       }}});
}

void AccountView::confirmClearCache() {
    QPointer<CommerceModel> commerce = commerce_;
    openAccountAlert(this, QStringLiteral("account.clearCache.alert"), QStringLiteral("ui.3ec0565c40e0a238"),
                     QStringLiteral("ui.8a2ca7f9e68ef2d5"),
                     {{QStringLiteral("ui.2cd0f3be8738a86c"), QMessageBox::RejectRole,
                       QStringLiteral("account.clearCache.cancel"), {}},
                      {QStringLiteral("ui.b2fd2e2a883cd7a2"), QMessageBox::DestructiveRole,
                       QStringLiteral("account.clearCache.confirm"), [commerce] {
                           if (commerce) commerce->clearCache();
                       }}});
}
