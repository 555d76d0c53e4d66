#include "App/Settings/EngineSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "App/LiveViewKit.h"
#include "App/Settings/SettingsCard.h"
#include "App/Settings/SettingsLabels.h"
#include "App/Settings/SettingsModelSync.h"
#include "App/Settings/SettingsPathRow.h"
#include "Model/AppModel.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

struct PathField {
    const char* name;
    QString Preferences::*member;
};

constexpr PathField kPathFields[] = {
    {"pythonPath", &Preferences::pythonPath},
    {"modelPath", &Preferences::modelPath},
    {"companionModelPath", &Preferences::companionModelPath},
    {"partialTranslationModelPath", &Preferences::partialTranslationModelPath},
    {"speechExecutable", &Preferences::speechExecutable},
    {"realtimeModelPath", &Preferences::realtimeModelPath},
};

QString Preferences::*memberOf(const QString& field) {
    for (const PathField& path : kPathFields)
        if (field == QLatin1String(path.name)) return path.member;
    return nullptr;
}

// Entries of a value and the catalogue key of its text; an entry without a key shows its value.
QComboBox* picker(QWidget* parent, const QString& name, const std::vector<std::pair<QString, QString>>& entries) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setFont(Theme::font(11));
    for (const auto& [value, key] : entries) {
        if (key.isEmpty()) {
            box->addItem(value.toUpper(), value);
        } else {
            addKeyItem(box, key, value);
        }
    }
    return box;
}

// The entry of the stored value; none (no entry shown as chosen) for a value that matches no entry.
void showStored(QComboBox* box, const QString& stored) {
    box->setCurrentIndex(box->findData(stored));
}

}  // namespace

EngineSettingsView::EngineSettingsView(AppModel* model, std::function<bool()> locked, QWidget* parent)
    : QWidget(parent), model_(model), locked_(std::move(locked)) {
    setObjectName(QStringLiteral("settings.engine"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(21);

    // Status row.
    auto* statusRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(settingsKeyLabel(QStringLiteral("ui.b05ab39ce4686ea8"), 15, QFont::DemiBold, Theme::ink(), this));
    status_ = settingsLabel(QString(), 11, QFont::Normal, Theme::muted(), this);
    status_->setObjectName(QStringLiteral("engine.status"));
    titles->addWidget(status_);
    statusRow->addLayout(titles, 1);
    pill_ = new StatusPill(QString(), false, this);
    pill_->setObjectName(QStringLiteral("engine.pill"));
    statusRow->addWidget(pill_);
    column->addLayout(statusRow);

    // Installed models.
    QWidget* installed = settingsCard(column, this, 18, 12, QStringLiteral("engine.installedCard"));
    auto* installedRow = new QHBoxLayout;
    auto* installedTitles = new QVBoxLayout;
    installedTitles->setSpacing(6);
    installedTitles->addWidget(
        settingsKeyLabel(QStringLiteral("ui.16b3012476014072"), 12, QFont::DemiBold, Theme::ink(), installed));
    installedTitles->addWidget(
        settingsKeyLabel(QStringLiteral("ui.59f678925e27948a"), 10, QFont::Normal, Theme::muted(), installed));
    installedRow->addLayout(installedTitles, 1);
    auto* account = new PrimaryButton(L10n::t(QStringLiteral("ui.1843b88766997078")), true, installed);
    account->setProperty("textKey", QStringLiteral("ui.1843b88766997078"));
    account->setObjectName(QStringLiteral("engine.account"));
    connect(account, &QPushButton::clicked, this, &EngineSettingsView::accountRequested);
    installedRow->addWidget(account);
    qobject_cast<QVBoxLayout*>(installed->layout())->addLayout(installedRow);
    licensed_ = settingsCheckBox(QStringLiteral("ui.218b117057c6dcf4"), 11, QFont::Normal, installed);
    licensed_->setObjectName(QStringLiteral("engine.useLicensedModels"));
    connect(licensed_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](Preferences& p) { p.useLicensedModels = on; }); });
    installed->layout()->addWidget(licensed_);

    // Manual engine.
    manual_ = settingsCard(column, this, 18, 15, QStringLiteral("engine.manualCard"));
    auto* notice = settingsKeyLabel(QStringLiteral("ui.91026ff85c156ffa"), 11, QFont::Normal, QColor(255, 149, 0), manual_);
    manual_->layout()->addWidget(notice);
    manual_->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.a750f8bcd4205d13"), 12, QFont::DemiBold, Theme::ink(), manual_));
    addPathRow(manual_, QString(), QStringLiteral("pythonPath"), int(SettingsPathRow::Choice::files))
        ->title()
        ->setText(QStringLiteral("Python"));
    addPathRow(manual_, QStringLiteral("ui.1e03c4307b96c22c"), QStringLiteral("modelPath"),
               int(SettingsPathRow::Choice::filesOrFolders));
    addPathRow(manual_, QStringLiteral("ui.7e225bf14ab4aa7a"), QStringLiteral("companionModelPath"),
               int(SettingsPathRow::Choice::filesOrFolders));
    // The translation library takes a phrase-table file, so this row offers files as well as folders.
    addPathRow(manual_, QStringLiteral("ui.6b16f60c8084bbd9"), QStringLiteral("partialTranslationModelPath"),
               int(SettingsPathRow::Choice::filesOrFolders));
    auto* pickers = new QHBoxLayout;
    const QString automatic = QStringLiteral("ui.7eb336e42cb5076b");
    auto* engineLabel = settingsKeyLabel(QStringLiteral("ui.78a7f252a6cba380"), 11, QFont::Normal, Theme::ink(), manual_);
    engineLabel->setWordWrap(false);
    pickers->addWidget(engineLabel);
    engine_ = picker(manual_, QStringLiteral("engine.engine"),
                     {{QStringLiteral("auto"), automatic},
                      {QStringLiteral("qwen-asr"), QStringLiteral("ui.89235ef342959933")},
                      {QStringLiteral("litert"), QStringLiteral("ui.eea13dd39f046894")}});
    connect(engine_, &QComboBox::activated, this, [this](int index) {
        const QString value = engine_->itemData(index).toString();
        edit([value](Preferences& p) { p.engine = value; });
    });
    pickers->addWidget(engine_);
    auto* accelerationLabel =
        settingsKeyLabel(QStringLiteral("ui.1a96b6acadc2d0f9"), 11, QFont::Normal, Theme::ink(), manual_);
    accelerationLabel->setWordWrap(false);
    pickers->addWidget(accelerationLabel);
    acceleration_ = picker(manual_, QStringLiteral("engine.acceleration"),
                           {{QStringLiteral("auto"), automatic},
                            {QStringLiteral("gpu"), QString()},
                            {QStringLiteral("cpu"), QString()}});
    connect(acceleration_, &QComboBox::activated, this, [this](int index) {
        const QString value = acceleration_->itemData(index).toString();
        edit([value](Preferences& p) { p.acceleration = value; });
    });
    pickers->addWidget(acceleration_);
    pickers->addStretch(1);
    qobject_cast<QVBoxLayout*>(manual_->layout())->addLayout(pickers);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(settingsKeyLabel(QStringLiteral("ui.737c51bbd5bc52e7"), 10, QFont::Normal, Theme::muted(), manual_), 1);
    start_ = new PrimaryButton(L10n::t(QStringLiteral("ui.566b8d3253833aff")), true, manual_);
    start_->setProperty("textKey", QStringLiteral("ui.566b8d3253833aff"));
    start_->setObjectName(QStringLiteral("engine.start"));
    connect(start_, &QPushButton::clicked, this, [this] {
        if (model_) model_->connectEngines(true, false);
    });
    startRow->addWidget(start_);
    qobject_cast<QVBoxLayout*>(manual_->layout())->addLayout(startRow);

    // Realtime preview.
    realtime_ = settingsCard(column, this, 18, 14, QStringLiteral("engine.realtimeCard"));
    realtimeEnabled_ = settingsCheckBox(QStringLiteral("ui.f8d95e44294ca79d"), 12, QFont::DemiBold, realtime_);
    realtimeEnabled_->setObjectName(QStringLiteral("engine.realtimeEnabled"));
    connect(realtimeEnabled_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](Preferences& p) { p.realtimeEnabled = on; }); });
    realtime_->layout()->addWidget(realtimeEnabled_);
    realtime_->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.30521edb0baf730b"), 10, QFont::Normal, Theme::muted(), realtime_));
    realtimeRows_ = new QWidget(realtime_);
    auto* rowsColumn = new QVBoxLayout(realtimeRows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(14);
    addPathRow(realtimeRows_, QStringLiteral("ui.3d12c666a0f50450"), QStringLiteral("speechExecutable"),
               int(SettingsPathRow::Choice::files));
    // The speech engine takes a model folder (with its voice-activity model), so folders are offered too.
    addPathRow(realtimeRows_, QStringLiteral("ui.35baa6b0fc2a54da"), QStringLiteral("realtimeModelPath"),
               int(SettingsPathRow::Choice::filesOrFolders));
    realtimeStatus_ = settingsLabel(QString(), 10, QFont::Normal, Theme::mint(), realtimeRows_);
    realtimeStatus_->setObjectName(QStringLiteral("engine.realtimeStatus"));
    rowsColumn->addWidget(realtimeStatus_);
    realtime_->layout()->addWidget(realtimeRows_);
    resume_ = settingsCheckBox(QStringLiteral("ui.fa880d1dc236ec93"), 11, QFont::Normal, realtime_);
    resume_->setObjectName(QStringLiteral("engine.resumeConnection"));
    connect(resume_, &QCheckBox::clicked, this,
            [this](bool on) { edit([on](Preferences& p) { p.resumeConnection = on; }); });
    realtime_->layout()->addWidget(resume_);

    // Action row.
    auto* actions = new QHBoxLayout;
    connecting_ = new QProgressBar(this);
    connecting_->setObjectName(QStringLiteral("engine.connecting"));
    connecting_->setRange(0, 0);
    connecting_->setTextVisible(false);
    connecting_->setFixedSize(40, 6);
    actions->addWidget(connecting_);
    connectingText_ = settingsKeyLabel(QStringLiteral("ui.a63373afbb0f3315"), 10, QFont::Normal, Theme::muted(), this);
    connectingText_->setWordWrap(false);
    actions->addWidget(connectingText_);
    actions->addStretch(1);
    stop_ = new SecondaryButton(QString(), this);
    stop_->setObjectName(QStringLiteral("engine.stop"));
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (model_) model_->disconnectEngines();
    });
    actions->addWidget(stop_);
    column->addLayout(actions);

    syncOnModelChanges(this, model_,
                       {&AppModel::preferencesChanged, &AppModel::engineReadyChanged, &AppModel::engineStatusChanged,
                        &AppModel::realtimeStatusChanged, &AppModel::connectingChanged, &AppModel::listeningChanged,
                        &AppModel::startingChanged, &AppModel::stoppingChanged, &AppModel::importingChanged,
                        &AppModel::libraryChanged, &AppModel::ownsBackendChanged},
                       [this] { sync(); });
    sync();
}

SettingsPathRow* EngineSettingsView::addPathRow(QWidget* card, const QString& titleKey, const QString& field,
                                                int choice) {
    auto* row = new SettingsPathRow(QString(), SettingsPathRow::Choice(choice), card);
    if (!titleKey.isEmpty()) setKeyText(row->title(), titleKey);
    row->setObjectName(QStringLiteral("engine.path.") + field);
    QString Preferences::*member = memberOf(field);
    connect(row, &SettingsPathRow::pathEdited, this,
            [this, member](const QString& path) { edit([member, path](Preferences& p) { p.*member = path; }); });
    card->layout()->addWidget(row);
    rows_.emplace_back(field, row);
    return row;
}

SettingsPathRow* EngineSettingsView::pathRow(const QString& field) const {
    for (const auto& [name, row] : rows_)
        if (name == field) return row;
    return nullptr;
}

void EngineSettingsView::edit(const std::function<void(Preferences&)>& change) {
    if (!model_) return;
    Preferences preferences = model_->preferences();
    change(preferences);
    model_->setPreferences(preferences);
}

void EngineSettingsView::sync() {
    if (!model_) return;
    const Preferences& preferences = model_->preferences();
    const bool ready = model_->engineReady();
    const bool locked = locked_ && locked_();
    const bool owns = model_->ownsBackend();
    const bool connecting = model_->connecting();
    const bool editable = !locked && !ready;

    status_->setText(storedTextShown(model_->engineStatus()));
    const QString pillKey = ready ? QStringLiteral("ui.5be0323e8adcaeae") : QStringLiteral("ui.e5c84c9aa7826566");
    pill_->setText(L10n::t(pillKey));
    pill_->setProperty("textKey", pillKey);
    pill_->setActive(ready);

    licensed_->setChecked(preferences.useLicensedModels);
    licensed_->setEnabled(editable);

    manual_->parentWidget()->setVisible(!preferences.useLicensedModels);
    manual_->parentWidget()->setEnabled(editable);
    for (const auto& [name, row] : rows_) row->setPath(preferences.*memberOf(name));
    showStored(engine_, preferences.engine);
    showStored(acceleration_, preferences.acceleration);
    start_->setEnabled(!locked && !owns && !ready);

    realtime_->parentWidget()->setEnabled(editable);
    realtimeEnabled_->setChecked(preferences.realtimeEnabled);
    realtimeRows_->setVisible(preferences.realtimeEnabled && !preferences.useLicensedModels);
    realtimeStatus_->setText(storedTextShown(model_->realtimeStatus()));
    resume_->setChecked(preferences.resumeConnection);

    connecting_->setVisible(connecting);
    connectingText_->setVisible(connecting);
    stop_->setVisible(ready || owns || connecting);
    const QString stopKey = connecting ? QStringLiteral("ui.3687f953cfe85fb8")
                            : owns     ? QStringLiteral("ui.2369652f192ee442")
                                       : QStringLiteral("ui.a33f3804768e68ee");
    stop_->setText(L10n::t(stopKey));
    stop_->setProperty("textKey", stopKey);
    stop_->setEnabled(!model_->listening() && model_->pendingCount() == 0);
}
