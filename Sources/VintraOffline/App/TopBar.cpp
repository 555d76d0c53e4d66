#include "App/TopBar.h"

#include "App/LiveViewKit.h"
#include "App/TopBarPresenter.h"
#include "Model/AppModel.h"
#include "Model/AppPage.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

TopBar::TopBar(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("topbar"));
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(30, 0, 30, 0);

    auto* crumbs = new QHBoxLayout;
    crumbs->setSpacing(8);
    const QString first = QStringLiteral("ui.1a8e1fc578df0201");
    auto* firstCrumb = plainLabel(11, QFont::Normal, Theme::muted(), this);
    firstCrumb->setText(L10n::t(first));
    firstCrumb->setProperty("textKey", first);
    crumbs->addWidget(firstCrumb);
    auto* chevron = new QLabel(this);
    chevron->setProperty("symbol", QStringLiteral("chevron.right"));
    chevron->setPixmap(SymbolSet::pixmap(QStringLiteral("chevron.right"), Theme::withOpacity(Theme::muted(), 0.6), 8,
                                         devicePixelRatioF()));
    crumbs->addWidget(chevron);
    pageName_ = plainLabel(11, QFont::Medium, Theme::ink(), this);
    pageName_->setObjectName(QStringLiteral("topbar.page"));
    crumbs->addWidget(pageName_);
    row->addLayout(crumbs);
    row->addStretch(1);

    // Present only while an update is available: opens the settings on their updates tab.
    const QString updateKey = QStringLiteral("ui.daedea385864a290");
    update_ = new QPushButton(L10n::t(QStringLiteral("ui.daedea385864a290")), this);
    update_->setObjectName(QStringLiteral("topbar.update"));
    update_->setFlat(true);
    update_->setCursor(Qt::PointingHandCursor);
    update_->setFont(Theme::font(10, QFont::Medium));
    update_->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(Theme::accent().name()));
    update_->setProperty("symbol", QStringLiteral("arrow.down.circle"));
    update_->setProperty("textKey", updateKey);
    update_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("arrow.down.circle"), Theme::accent(), 12, 2)));
    update_->hide();
    connect(update_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        if (model_->settingsTab() != 2) model_->setSettingsTab(2);
        model_->setShowSettings(true);
    });
    row->addWidget(update_);

    // The account button: the signed-out label until the service model tells an account.
    account_ = new QPushButton(this);
    account_->setObjectName(QStringLiteral("account.open"));
    account_->setFlat(true);
    account_->setCursor(Qt::PointingHandCursor);
    account_->setFont(Theme::font(11));
    account_->setMaximumWidth(kAccountMaximumWidth);
    account_->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(Theme::accent().name()));
    account_->setProperty("symbol", QStringLiteral("person.crop.circle"));
    account_->setProperty("textKey", QStringLiteral("ui.833a565ea44d9b1e"));
    account_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("person.crop.circle"), Theme::accent(), 14, 2)));
    connect(account_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        if (model_->accountTab() != 0) model_->setAccountTab(0);
        model_->setShowAccount(true);
    });
    row->addWidget(account_);

    status_ = new StatusPill(QString(), false, this);
    status_->setObjectName(QStringLiteral("topbar.status"));
    row->addWidget(status_);

    auto* separator = new QWidget(this);
    separator->setFixedSize(1, 18);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, Theme::line());
    separator->setPalette(line);
    row->addSpacing(8);
    row->addWidget(separator);
    row->addSpacing(8);

    subtitle_ = new IconButton(QStringLiteral("inset.filled.bottomright.rectangle"), QString(), false, this);
    subtitle_->setObjectName(QStringLiteral("toggle-subtitles"));
    connect(subtitle_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->toggleSubtitles();
    });
    row->addWidget(subtitle_);
    settings_ = new IconButton(QStringLiteral("gearshape"), L10n::t(QStringLiteral("ui.df3d58c7d84b85f2")), false,
                               this);
    settings_->setObjectName(QStringLiteral("topbar.settings"));
    settings_->setProperty("textKey", QStringLiteral("ui.df3d58c7d84b85f2"));
    connect(settings_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->setShowSettings(true);
    });
    row->addWidget(settings_);

    for (auto signal : {&AppModel::pageChanged, &AppModel::connectingChanged, &AppModel::engineReadyChanged,
                        &AppModel::subtitleVisibleChanged}) {
        connect(model, signal, this, &TopBar::scheduleSync);
    }
    if (CommercePort* commerce = model->commerce())
        connect(commerce, &CommercePort::accountChanged, this, &TopBar::scheduleSync);
    if (UpdatesPort* updates = model->updates())
        connect(updates, &UpdatesPort::displayChanged, this, &TopBar::scheduleSync);
    // The fixed texts follow the interface language here; the others with the next sync.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this, firstCrumb] {
        firstCrumb->setText(L10n::t(QStringLiteral("ui.1a8e1fc578df0201")));
        update_->setText(L10n::t(QStringLiteral("ui.daedea385864a290")));
        settings_->setHelp(L10n::t(QStringLiteral("ui.df3d58c7d84b85f2")));
        sync();
    });
    sync();
}

void TopBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Qt::white, 0.75));
    painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::line());
}

void TopBar::scheduleSync() {
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

void TopBar::sync() {
    if (!model_) return;
    const QString pageKey = appPageTitleKey(model_->page());
    pageName_->setText(L10n::t(pageKey));
    pageName_->setProperty("textKey", pageKey);

    const UpdatesPort* updates = model_->updates();
    update_->setVisible(updates != nullptr && updates->display().state == UpdateDisplay::State::available);

    // The account's user name as stored (an empty one too), else the sign-in text; one line within 145.
    const std::optional<AccountIdentity> account =
        model_->commerce() != nullptr ? model_->commerce()->account() : std::nullopt;
    const QString accountKey = account ? QString() : QStringLiteral("ui.833a565ea44d9b1e");
    const QString accountText = account ? account->userName : L10n::t(QStringLiteral("ui.833a565ea44d9b1e"));
    const QString symbol = account ? QStringLiteral("person.crop.circle.fill") : QStringLiteral("person.crop.circle");
    account_->setProperty("textKey", accountKey);
    if (account_->property("symbol").toString() != symbol || account_->icon().isNull()) {
        account_->setProperty("symbol", symbol);
        account_->setIcon(QIcon(SymbolSet::pixmap(symbol, Theme::accent(), 14, 2)));
    }
    account_->setText(account_->fontMetrics().elidedText(accountText, Qt::ElideRight, kAccountMaximumWidth - 24));
    account_->setToolTip(account ? accountText.toHtmlEscaped() : QString());

    const quint64 memory = model_->commerce() != nullptr ? model_->commerce()->physicalMemory() : 0;
    const StatusPillState pill = statusPillState(memory, model_->connecting(), model_->engineReady());
    status_->setText(L10n::t(pill.textKey));
    status_->setActive(pill.active);
    status_->setProperty("textKey", pill.textKey);

    const bool visible = model_->subtitleVisible();
    const QString helpKey = visible ? QStringLiteral("ui.a85547634ac4095c") : QStringLiteral("ui.da01436eb49ad44a");
    subtitle_->setHelp(L10n::t(helpKey));
    subtitle_->setProperty("textKey", helpKey);
    subtitle_->setSelected(visible);
}
