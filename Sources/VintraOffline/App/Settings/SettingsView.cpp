#include "App/Settings/SettingsView.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "App/LiveViewKit.h"
#include "App/Settings/AudioSettingsView.h"
#include "App/Settings/EngineSettingsView.h"
#include "App/Settings/SettingsLabels.h"
#include "App/Settings/UpdateSettingsView.h"
#include "App/Sheets/SheetPresenter.h"
#include "Model/AppModel.h"
#include "Model/CommerceModel.h"
#include "ViewKit/BrandMark.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

constexpr const char* kTabKeys[SettingsView::tabCount] = {"ui.ad6f5827ffd49a3d", "ui.44651ba6a442af1b",
                                                          "ui.52d25a9e30ba94f1"};

int shownTab(int tab) {
    return tab == 0 || tab == 1 ? tab : 2;
}

}  // namespace

SettingsView::SettingsView(AppModel* model, CommerceModel* commerce, std::shared_ptr<PlatformServices> platform,
                           DiagnosticsPanelFactory diagnosticsPanel, int initialTab, QWidget* parent)
    : QDialog(parent), model_(model), commerce_(commerce), platform_(std::move(platform)),
      diagnosticsFactory_(std::move(diagnosticsPanel)), initialTab_(initialTab) {
    setObjectName(QStringLiteral("settings-sheet"));
    setProperty("initialTab", initialTab);
    setWindowTitle(QStringLiteral("VintraOffline"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(660, 660);
    Theme::applyLightPalette(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(25, 25, 25, 25);
    header->setSpacing(12);  // the stack's zero spacing would otherwise set the mark against the title
    auto* brand = new BrandMark(32, this);
    brand->setObjectName(QStringLiteral("settings.brand"));
    header->addWidget(brand);
    header->addWidget(settingsKeyLabel(QStringLiteral("ui.d3587d891a84ce75"), 18, QFont::DemiBold, Theme::ink(), this));
    header->addStretch(1);
    auto* done = new PrimaryButton(L10n::t(QStringLiteral("ui.c0b3fbff51ccc40b")), true, this);
    done->setProperty("textKey", QStringLiteral("ui.c0b3fbff51ccc40b"));
    done->setObjectName(QStringLiteral("settings.done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, [this] {
        if (model_) model_->savePreferences();
        emit closeRequested();
    });
    header->addWidget(done);
    stack->addLayout(header);

    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName(QStringLiteral("settings.tabs"));
    setKeyAccessibleName(tabBar_, QStringLiteral("ui.dfb699c5437885a4"));
    tabBar_->setExpanding(true);
    tabBar_->setDrawBase(false);
    // The visual order is filled in by hand (reversed under Arabic); Qt must not mirror it again.
    tabBar_->setLayoutDirection(Qt::LeftToRight);
    fillTabBar();
    connect(tabBar_, &QTabBar::tabBarClicked, this, [this](int position) {
        if (position >= 0) selectTab(tabBar_->tabData(position).toInt());
    });
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int position) {
        if (position >= 0 && tabBar_->tabData(position).toInt() != shownTab(tab_))
            selectTab(tabBar_->tabData(position).toInt());
    });
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(25, 0, 25, 20);
    tabs->addWidget(tabBar_);
    stack->addLayout(tabs);

    QWidget* divider = ruleWidget(Qt::Horizontal, this, Theme::line());
    divider->setObjectName(QStringLiteral("settings.divider"));
    stack->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settings.scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(22);
    column->addWidget(buildLanguageCard());

    const auto lockRule = [this] { return locked(); };
    engine_ = new EngineSettingsView(model_, lockRule, content);
    connect(engine_, &EngineSettingsView::accountRequested, this, &SettingsView::accountRequested);
    column->addWidget(engine_);
    audio_ = new AudioSettingsView(model_, platform_, lockRule, content);
    column->addWidget(audio_);

    updatesTab_ = new QWidget(content);
    auto* updatesColumn = new QVBoxLayout(updatesTab_);
    updatesColumn->setContentsMargins(0, 0, 0, 0);
    updatesColumn->setSpacing(22);
    automaticShown_ = model_ ? model_->preferences().automaticUpdateChecks : true;
    updates_ = new UpdateSettingsView(model_ ? model_->updates() : nullptr, automaticShown_, updatesTab_);
    connect(updates_, &UpdateSettingsView::automaticToggled, this, [this](bool on) {
        if (!model_) return;
        Preferences preferences = model_->preferences();
        preferences.automaticUpdateChecks = on;
        model_->setPreferences(preferences);
    });
    updatesColumn->addWidget(updates_);
    updatesColumn->addWidget(buildAboutCard());
    column->addWidget(updatesTab_);
    column->addStretch(1);
    scroll->setWidget(content);
    stack->addWidget(scroll, 1);

    if (model_) {
        connect(model_, &AppModel::preferencesChanged, this, [this] {
            syncLanguage();
            const bool automatic = model_->preferences().automaticUpdateChecks;
            updates_->setAutomatic(automatic);
            // The switch is saved whenever it changes while the updates tab is shown.
            if (automatic != automaticShown_) {
                automaticShown_ = automatic;
                if (shownTab(tab_) == 2) model_->savePreferences();
            }
        });
        connect(model_, &AppModel::listeningChanged, this, &SettingsView::syncAbout);
        connect(model_, &AppModel::startingChanged, this, &SettingsView::syncAbout);
    }
    if (commerce_) connect(commerce_, &CommerceModel::diagnosticsChanged, this, &SettingsView::syncDiagnostics);
    // The tabs' order and the language names follow the interface language; the keyed texts follow the
    // window the sheet is shown over.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &SettingsView::retextLanguage);
    syncLanguage();
    syncAbout();
    selectTab(initialTab_);
}

void SettingsView::retextLanguage() {
    const QSignalBlocker blocker(tabBar_);
    while (tabBar_->count() > 0) tabBar_->removeTab(0);
    fillTabBar();
    selectTab(tab_);
    const QList<InterfaceLanguage>& languages = allInterfaceLanguages();
    for (int index = 0; index < language_->count() && index < languages.size(); ++index)
        language_->setItemText(index, interfaceLanguageNativeName(languages.at(index)));
}

void SettingsView::fillTabBar() {
    const bool reversed = L10n::language() == InterfaceLanguage::arabic;
    for (int position = 0; position < tabCount; ++position) {
        const int tab = reversed ? tabCount - 1 - position : position;
        // A tab's "&" would underline the next letter as its shortcut ("Audio & Captions"): it is doubled.
        QString title = L10n::t(QString::fromLatin1(kTabKeys[tab]));
        const int added = tabBar_->addTab(title.replace(u'&', QStringLiteral("&&")));
        tabBar_->setTabData(added, tab);
    }
}

void SettingsView::setInitialTab(int tab) {
    setProperty("initialTab", tab);
    if (initialTab_ == tab) return;
    initialTab_ = tab;
    selectTab(tab);
}

void SettingsView::selectTab(int tab) {
    tab_ = tab;
    const int shown = shownTab(tab);
    engine_->setVisible(shown == 0);
    audio_->setVisible(shown == 1);
    updatesTab_->setVisible(shown == 2);
    for (int position = 0; position < tabBar_->count(); ++position) {
        if (tabBar_->tabData(position).toInt() == shown && tabBar_->currentIndex() != position) {
            tabBar_->setCurrentIndex(position);
            break;
        }
    }
    automaticShown_ = model_ ? model_->preferences().automaticUpdateChecks : automaticShown_;
}

bool SettingsView::locked() const {
    if (!model_) return false;
    return model_->listening() || model_->starting() || model_->stopping() || model_->connecting() ||
           model_->pendingCount() > 0 || model_->importing();
}

QWidget* SettingsView::buildLanguageCard() {
    auto* card = new CardFrame(18, this);
    card->setObjectName(QStringLiteral("settings.languageCard"));
    auto* content = new QWidget(card);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* row = new QHBoxLayout;
    auto* title = settingsKeyLabel(QStringLiteral("language.title"), 12, QFont::Normal, Theme::ink(), content);
    title->setWordWrap(false);
    row->addWidget(title);
    language_ = new QComboBox(content);
    language_->setObjectName(QStringLiteral("settings.interface-language"));
    setKeyAccessibleName(language_, QStringLiteral("language.title"));
    for (InterfaceLanguage language : allInterfaceLanguages())
        language_->addItem(interfaceLanguageNativeName(language), interfaceLanguageCode(language));
    connect(language_, &QComboBox::activated, this, [this](int index) {
        if (!model_ || index < 0 || index >= allInterfaceLanguages().size()) return;
        model_->setInterfaceLanguage(allInterfaceLanguages().at(index));
    });
    row->addWidget(language_);
    row->addStretch(1);
    column->addLayout(row);
    column->addWidget(settingsKeyLabel(QStringLiteral("language.description"), 11, QFont::Normal, Theme::muted(), content));
    card->setContent(content);
    return card;
}

QWidget* SettingsView::buildAboutCard() {
    auto* card = new CardFrame(22, updatesTab_);
    card->setObjectName(QStringLiteral("settings.aboutCard"));
    auto* content = new QWidget(card);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* identity = new QHBoxLayout;
    identity->setSpacing(15);
    identity->addWidget(new BrandMark(62, content));
    auto* names = new QVBoxLayout;
    names->setSpacing(8);
    names->addWidget(settingsLabel(QString::fromLatin1(AppBuild::name), 25, QFont::Bold, Theme::ink(), content));
    auto* version = settingsLabel(QString(), 12, QFont::Normal, Theme::muted(), content);
    setKeyText(version, QStringLiteral("ui.ce0744e60649afa6"), {QString::fromLatin1(AppBuild::version)});
    version->setObjectName(QStringLiteral("about.version"));
    names->addWidget(version);
    identity->addLayout(names, 1);
    column->addLayout(identity);
    column->addWidget(settingsKeyLabel(QStringLiteral("ui.7145293433443e0a"), 15, QFont::Medium, Theme::ink(), content));
    column->addWidget(settingsKeyLabel(QStringLiteral("ui.d0856411683fc3ba"), 12, QFont::Normal, Theme::muted(), content));
    column->addWidget(ruleWidget(Qt::Horizontal, content, Theme::line()));
    column->addWidget(settingsKeyLabel(QStringLiteral("ui.f06a0fab82b95d49"), 13, QFont::DemiBold, Theme::ink(), content));
    column->addWidget(settingsKeyLabel(QStringLiteral("ui.f8acdb4a63a81bb6"), 12, QFont::Normal, Theme::muted(), content));
    auto* buttons = new QHBoxLayout;
    demo_ = new SecondaryButton(QString(), content);
    setKeyText(demo_, QStringLiteral("ui.4d89fccc599205bf"));
    demo_->setObjectName(QStringLiteral("about.demo"));
    connect(demo_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        model_->addDemo();
        emit closeRequested();
    });
    buttons->addWidget(demo_);
    auto* diagnostics = new SecondaryButton(QString(), content);
    setKeyText(diagnostics, QStringLiteral("ui.b00ed49f98522d98"));
    diagnostics->setObjectName(QStringLiteral("about.diagnostics"));
    connect(diagnostics, &QPushButton::clicked, this, [this] {
        if (commerce_) commerce_->setShowDiagnostics(true);
    });
    buttons->addWidget(diagnostics);
    buttons->addStretch(1);
    column->addLayout(buttons);
    card->setContent(content);
    return card;
}

void SettingsView::syncLanguage() {
    if (!model_) return;
    const InterfaceLanguage stored = model_->preferences().interfaceLanguage.value_or(InterfaceLanguage::system);
    const int index = int(allInterfaceLanguages().indexOf(stored));
    if (language_->currentIndex() != index) language_->setCurrentIndex(index);
}

void SettingsView::syncAbout() {
    if (model_) demo_->setEnabled(!model_->listening() && !model_->starting());
}

void SettingsView::syncDiagnostics() {
    const bool wanted = commerce_ && commerce_->showDiagnostics();
    if (wanted && !diagnostics_ && diagnosticsFactory_) {
        QDialog* panel = diagnosticsFactory_(commerce_, this);
        if (!panel) return;
        diagnostics_ = panel;
        // Closing the panel in any way clears the flag it is shown for.
        connect(panel, &QDialog::finished, this, [this] {
            if (commerce_) commerce_->setShowDiagnostics(false);
        });
        SheetPresenter::attach(this, panel);
        panel->setWindowModality(Qt::WindowModal);
        panel->open();
    } else if (!wanted && diagnostics_) {
        QPointer<QDialog> panel = diagnostics_;
        diagnostics_.clear();
        SheetPresenter::detach(this);
        panel->disconnect(this);
        panel->hide();
        panel->deleteLater();
    }
}
