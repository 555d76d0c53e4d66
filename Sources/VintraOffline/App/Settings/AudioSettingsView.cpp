#include "App/Settings/AudioSettingsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "App/LiveViewKit.h"
#include "App/Settings/SettingsCard.h"
#include "App/Settings/SettingsLabels.h"
#include "App/Settings/SettingsModelSync.h"
#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "Platform/PlatformServices.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace {

QLabel* readout(QWidget* parent, double pixelSize, int width, const QString& name) {
    QLabel* label = settingsLabel(QString(), pixelSize, QFont::Normal, Theme::ink(), parent);
    QFont font = label->font();
    font.setFamily(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    label->setFont(font);
    label->setWordWrap(false);
    label->setMinimumWidth(width);
    label->setObjectName(name);
    return label;
}

}  // namespace

QString AudioSettingsView::thresholdReadout(double threshold) {
    return QString::asprintf("%.3f", threshold);
}

AudioSettingsView::AudioSettingsView(AppModel* model, std::shared_ptr<PlatformServices> platform,
                                     std::function<bool()> locked, QWidget* parent)
    : QWidget(parent), model_(model), platform_(std::move(platform)), locked_(std::move(locked)) {
    setObjectName(QStringLiteral("settings.audio"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // Recording.
    recording_ = settingsCard(column, this, 20, 17, QStringLiteral("audio.recordingCard"));
    recording_->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.0255900b66f42032"), 14, QFont::DemiBold, Theme::ink(), recording_));
    retain_ = settingsCheckBox(QStringLiteral("ui.0c81bf521a4e7306"), 12, QFont::Normal, recording_);
    retain_->setObjectName(QStringLiteral("audio.retainAudio"));
    connect(retain_, &QCheckBox::clicked, this, [this](bool on) {
        if (!model_) return;
        Preferences preferences = model_->preferences();
        preferences.retainAudio = on;
        model_->setPreferences(preferences);
    });
    recording_->layout()->addWidget(retain_);
    recording_->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.754debd939f9454d"), 10, QFont::Normal, Theme::muted(), recording_));

    auto* thresholdRow = new QHBoxLayout;
    auto* thresholdLabel = settingsKeyLabel(QStringLiteral("ui.f68d16e8bd735167"), 11, QFont::Normal, Theme::ink(), recording_);
    thresholdLabel->setWordWrap(false);
    thresholdRow->addWidget(thresholdLabel);
    threshold_ = new QSlider(Qt::Horizontal, recording_);
    threshold_->setObjectName(QStringLiteral("audio.silenceThreshold"));
    threshold_->setRange(thresholdMinimum, thresholdMaximum);
    const auto writeThreshold = [this](int steps) {
        if (!model_) return;
        Preferences preferences = model_->preferences();
        preferences.silenceThreshold = steps * thresholdStep;
        model_->setPreferences(preferences);
    };
    connect(threshold_, &QSlider::sliderMoved, this, writeThreshold);
    connect(threshold_, &QSlider::actionTriggered, this,
            [this, writeThreshold](int action) {
                if (action != QAbstractSlider::SliderMove) writeThreshold(threshold_->sliderPosition());
            });
    thresholdRow->addWidget(threshold_, 1);
    thresholdValue_ = readout(recording_, 10, 45, QStringLiteral("audio.silenceThresholdValue"));
    thresholdRow->addWidget(thresholdValue_);
    qobject_cast<QVBoxLayout*>(recording_->layout())->addLayout(thresholdRow);
    recording_->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.4cd4c9fc224a6015"), 10, QFont::Normal, Theme::muted(), recording_));

    auto* fontRow = new QHBoxLayout;
    auto* fontLabel = settingsKeyLabel(QStringLiteral("ui.034c56164e36e948"), 11, QFont::Normal, Theme::ink(), recording_);
    fontLabel->setWordWrap(false);
    fontRow->addWidget(fontLabel);
    fontSize_ = new QSlider(Qt::Horizontal, recording_);
    fontSize_->setObjectName(QStringLiteral("audio.captionFontSize"));
    fontSize_->setRange(12, 72);
    fontSize_->setSingleStep(1);
    fontSize_->setPageStep(1);
    const auto writeFontSize = [this](int size) {
        if (model_) model_->setCaptionFontSize(size);
    };
    connect(fontSize_, &QSlider::sliderMoved, this, writeFontSize);
    connect(fontSize_, &QSlider::actionTriggered, this, [this, writeFontSize](int action) {
        if (action != QAbstractSlider::SliderMove) writeFontSize(fontSize_->sliderPosition());
    });
    fontRow->addWidget(fontSize_, 1);
    fontSizeValue_ = readout(recording_, 11, 30, QStringLiteral("audio.captionFontSizeValue"));
    fontRow->addWidget(fontSizeValue_);
    qobject_cast<QVBoxLayout*>(recording_->layout())->addLayout(fontRow);

    // Data folder.
    QWidget* data = settingsCard(column, this, 20, 15, QStringLiteral("audio.dataCard"));
    data->layout()->addWidget(settingsKeyLabel(QStringLiteral("ui.bdbaea7d61356512"), 14, QFont::DemiBold, Theme::ink(), data));
    dataPath_ = readout(data, 10, 0, QStringLiteral("audio.dataDirectory"));
    dataPath_->setWordWrap(true);
    QPalette palette = dataPath_->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    dataPath_->setPalette(palette);
    dataPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    data->layout()->addWidget(dataPath_);
    data->layout()->addWidget(settingsKeyLabel(QStringLiteral("ui.844a1226dba7e712"), 11, QFont::Normal, Theme::muted(), data));
    auto* open = new SecondaryButton(QString(), data);
    setKeyText(open, QStringLiteral("ui.8c413099fae8a9f1"));
    open->setObjectName(QStringLiteral("audio.openDataDirectory"));
    connect(open, &QPushButton::clicked, this, [this] {
        if (model_) model_->openDataDirectory();
    });
    auto* openRow = new QHBoxLayout;
    openRow->addWidget(open);
    openRow->addStretch(1);
    qobject_cast<QVBoxLayout*>(data->layout())->addLayout(openRow);

    // Privacy.
    QWidget* privacy = settingsCard(column, this, 20, 12, QStringLiteral("audio.privacyCard"));
    privacy->layout()->addWidget(
        settingsKeyLabel(QStringLiteral("ui.09eb1bcd83977440"), 14, QFont::DemiBold, Theme::ink(), privacy));
    auto* buttons = new QHBoxLayout;
    microphone_ = new SecondaryButton(QString(), privacy);
    setKeyText(microphone_, QStringLiteral("ui.8b58399e49ae8871"));
    microphone_->setObjectName(QStringLiteral("audio.privacyMicrophone"));
    const bool soundSettings =
        platform_ && platform_->canOpenPrivacySettings(QString::fromLatin1(PlatformServices::microphoneAnchor));
    microphone_->setEnabled(soundSettings);
    setKeyToolTip(microphone_, soundSettings ? QStringLiteral("settings.microphoneHelp")
                                             : QStringLiteral("settings.microphoneUnavailable"));
    connect(microphone_, &QPushButton::clicked, this, [this] {
        if (platform_) platform_->openPrivacySettings(QString::fromLatin1(PlatformServices::microphoneAnchor));
    });
    buttons->addWidget(microphone_);
    screen_ = new SecondaryButton(QString(), privacy);
    setKeyText(screen_, QStringLiteral("ui.c60a8eaa19491245"));
    screen_->setObjectName(QStringLiteral("audio.privacyScreenCapture"));
    // There is no screen-recording grant on this system: system audio is captured from the sound server.
    screen_->setEnabled(false);
    setKeyToolTip(screen_, QStringLiteral("settings.screenCaptureUnavailable"));
    connect(screen_, &QPushButton::clicked, this, [this] {
        if (platform_) platform_->openPrivacySettings(QString::fromLatin1(PlatformServices::screenCaptureAnchor));
    });
    buttons->addWidget(screen_);
    buttons->addStretch(1);
    qobject_cast<QVBoxLayout*>(privacy->layout())->addLayout(buttons);
    privacy->layout()->addWidget(settingsKeyLabel(QStringLiteral("ui.c4c958528a2fe510"), 10, QFont::Normal, Theme::muted(), privacy));

    syncOnModelChanges(this, model_,
                       {&AppModel::preferencesChanged, &AppModel::listeningChanged, &AppModel::startingChanged,
                        &AppModel::stoppingChanged, &AppModel::connectingChanged, &AppModel::importingChanged,
                        &AppModel::libraryChanged, &AppModel::captionAppearanceRevisionChanged},
                       [this] { sync(); });
    sync();
}

void AudioSettingsView::sync() {
    if (!model_) return;
    const Preferences& preferences = model_->preferences();
    recording_->parentWidget()->setEnabled(!(locked_ && locked_()));
    retain_->setChecked(preferences.retainAudio);
    const double threshold = preferences.silenceThreshold;
    if (!threshold_->isSliderDown() && std::isfinite(threshold))
        threshold_->setValue(int(std::lround(std::clamp(threshold / thresholdStep, double(thresholdMinimum),
                                                        double(thresholdMaximum)))));
    thresholdValue_->setText(thresholdReadout(threshold));
    const double size = preferences.captionFontSize;
    if (!fontSize_->isSliderDown() && std::isfinite(size))
        fontSize_->setValue(int(std::clamp(std::trunc(size), 12.0, 72.0)));
    fontSizeValue_->setText(captionFontSizeNumber(size));
    dataPath_->setText(model_->dataDirectory());
}
