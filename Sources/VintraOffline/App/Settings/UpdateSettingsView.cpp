#include "App/Settings/UpdateSettingsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "App/Settings/SettingsLabels.h"
#include "Model/ModelNeighbours.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"

UpdateSettingsView::UpdateSettingsView(UpdatesPort* updates, bool automatic, QWidget* parent)
    : CardFrame(20, parent), updates_(updates) {
    setObjectName(QStringLiteral("settings.updates"));
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);

    auto* header = new QHBoxLayout;
    auto* title = new SymbolLabel(QStringLiteral("arrow.triangle.2.circlepath"),
                                  L10n::t(QStringLiteral("ui.651f274470153a05")), Theme::font(14, QFont::DemiBold),
                                  Theme::ink(), content);
    title->setProperty("textKey", QStringLiteral("ui.651f274470153a05"));
    header->addWidget(title);
    header->addStretch(1);
    busy_ = new QProgressBar(content);
    busy_->setObjectName(QStringLiteral("updates.busy"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(40, 6);
    header->addWidget(busy_);
    column->addLayout(header);

    headline_ = settingsLabel(QString(), 12, QFont::Medium, Theme::ink(), content);
    headline_->setObjectName(QStringLiteral("updates.headline"));
    column->addWidget(headline_);
    version_ = settingsLabel(QString(), 10, QFont::Normal, Theme::muted(), content);
    version_->setObjectName(QStringLiteral("updates.version"));
    column->addWidget(version_);
    notes_ = settingsLabel(QString(), 11, QFont::Normal, Theme::muted(), content);
    notes_->setObjectName(QStringLiteral("updates.notes"));
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(notes_);
    error_ = settingsLabel(QString(), 11, QFont::Normal, QColor(255, 149, 0), content);
    error_->setObjectName(QStringLiteral("updates.error"));
    column->addWidget(error_);

    automatic_ = settingsCheckBox(QStringLiteral("ui.d465cb64bbe6bf6e"), 11, QFont::Normal, content);
    automatic_->setObjectName(QStringLiteral("updates.automatic"));
    automatic_->setChecked(automatic);
    connect(automatic_, &QCheckBox::clicked, this, &UpdateSettingsView::automaticToggled);
    column->addWidget(automatic_);

    auto* buttons = new QHBoxLayout;
    check_ = new SecondaryButton(QString(), content);
    check_->setObjectName(QStringLiteral("updates.check"));
    connect(check_, &QPushButton::clicked, this, [this] {
        if (updates_) updates_->check(false);
    });
    buttons->addWidget(check_);
    download_ = new PrimaryButton(L10n::t(QStringLiteral("ui.97555304b0d7e196")), true, content);
    download_->setProperty("textKey", QStringLiteral("ui.97555304b0d7e196"));
    download_->setObjectName(QStringLiteral("updates.download"));
    connect(download_, &QPushButton::clicked, this, [this] {
        if (updates_) updates_->openDownload();
    });
    buttons->addWidget(download_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    column->addWidget(settingsKeyLabel(QStringLiteral("ui.b8779632c1ec4387"), 10, QFont::Normal, Theme::muted(), content));
    setContent(content);

    if (updates_) {
        for (auto signal : {&UpdatesPort::displayChanged, &UpdatesPort::busyChanged, &UpdatesPort::errorChanged})
            connect(updates_, signal, this, &UpdateSettingsView::sync);
    }
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &UpdateSettingsView::sync);
    sync();
}

void UpdateSettingsView::setAutomatic(bool on) {
    automatic_->setChecked(on);
}

QString UpdateSettingsView::title() const {
    const UpdateDisplay display = updates_ ? updates_->display() : UpdateDisplay();
    switch (display.state) {
        case UpdateDisplay::State::unchecked:
            return L10n::t(QStringLiteral("ui.1b9e9d2bae459998"), display.currentVersion);
        case UpdateDisplay::State::notPublished:
            return L10n::t(QStringLiteral("ui.97d1f2b694face37"));
        case UpdateDisplay::State::available:
            return L10n::t(display.canDownload ? QStringLiteral("ui.ac217e4d1ca410f1")
                                               : QStringLiteral("ui.ffb73dfed426a113"));
        case UpdateDisplay::State::upToDate:
            return L10n::t(QStringLiteral("ui.6e86570183c3cdd0"));
    }
    return QString();
}

void UpdateSettingsView::sync() {
    const UpdateDisplay display = updates_ ? updates_->display() : UpdateDisplay();
    const bool busy = updates_ && updates_->busy();
    const std::optional<QString> error = updates_ ? updates_->error() : std::nullopt;
    busy_->setVisible(busy);
    headline_->setText(title());
    version_->setVisible(display.latestVersion.has_value());
    if (display.latestVersion)
        version_->setText(L10n::t(QStringLiteral("ui.f5b057fe33500032"), display.currentVersion, *display.latestVersion));
    const QString notes = display.localizedReleaseNotes();
    notes_->setVisible(!notes.isEmpty());
    notes_->setText(ModelDisplayPrivacy::userFacing(notes));
    error_->setVisible(error.has_value());
    error_->setText(error ? storedTextShown(*error) : QString());
    const QString checkKey = busy ? QStringLiteral("ui.6b72c3d6855cb87d") : QStringLiteral("ui.7f68ebad19ba6bcd");
    check_->setText(L10n::t(checkKey));
    check_->setProperty("textKey", checkKey);
    check_->setEnabled(!busy);
    download_->setVisible(display.canDownload);
    download_->setEnabled(!busy);
}
