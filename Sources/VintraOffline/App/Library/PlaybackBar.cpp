#include "App/Library/PlaybackBar.h"

#include "App/Library/PlaybackBarPresenter.h"
#include "Model/AppModel.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/SliderMilliseconds.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

namespace {

QLabel* timeLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = Theme::font(11);
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Noto Sans Mono"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    label->setPalette(palette);
    return label;
}

}  // namespace

PlaybackBar::PlaybackBar(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("playback-bar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(15);

    playPause_ = new IconButton(QStringLiteral("play.fill"), QString(), false, this);
    playPause_->setObjectName(QStringLiteral("playback.playPause"));
    connect(playPause_, &QAbstractButton::clicked, this, [this] {
        if (!model_) return;
        // Decided by the state at the moment of the press.
        model_->isPlaying() ? model_->pausePlayback() : model_->resumePlayback();
    });
    row->addWidget(playPause_);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("playback.title"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Theme::font(11, QFont::Medium));
    row->addWidget(title_);

    elapsed_ = timeLabel(this);
    elapsed_->setObjectName(QStringLiteral("playback.elapsed"));
    row->addWidget(elapsed_);

    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("playback.position"));
    slider_->setRange(0, playbackSliderMaximum(0));
    slider_->setSingleStep(1000);
    slider_->setPageStep(10000);
    connect(slider_, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (model_) model_->seek(milliseconds / 1000.0);
    });
    row->addWidget(slider_, 1);

    total_ = timeLabel(this);
    total_->setObjectName(QStringLiteral("playback.total"));
    row->addWidget(total_);

    close_ = new IconButton(QStringLiteral("xmark"), L10n::t(QStringLiteral("ui.bc5cf63a431bb389")), false, this);
    close_->setObjectName(QStringLiteral("playback.close"));
    close_->setProperty("textKey", QStringLiteral("ui.bc5cf63a431bb389"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->stopPlayback();
    });
    row->addWidget(close_);

    for (auto signal : {&AppModel::playbackLoadedChanged, &AppModel::playbackPositionChanged,
                        &AppModel::playbackDurationChanged, &AppModel::isPlayingChanged,
                        &AppModel::playbackRecordingFileChanged, &AppModel::pageChanged, &AppModel::libraryChanged,
                        &AppModel::listeningChanged, &AppModel::startingChanged}) {
        connect(model, signal, this, &PlaybackBar::scheduleSync);
    }
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &PlaybackBar::scheduleSync);
    sync();
}

void PlaybackBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(QRect(0, 0, width(), 1), Theme::line());
}

void PlaybackBar::scheduleSync() {
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        sync();
    });
}

void PlaybackBar::sync() {
    if (!model_) return;
    const std::optional<Lecture> selected = model_->selected();
    setVisible(playbackBarVisible(model_->playbackLoaded(), model_->page(), selected.has_value(),
                                  model_->playbackRecordingFile(), model_->availableRecordings()));
    setEnabled(!model_->listening() && !model_->starting());

    const bool playing = model_->isPlaying();
    const QString helpKey = playing ? QStringLiteral("ui.9d454a29c423369f") : QStringLiteral("ui.11a6c8e68b591c9f");
    playPause_->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    playPause_->setHelp(L10n::t(helpKey));
    playPause_->setProperty("textKey", helpKey);
    close_->setHelp(L10n::t(QStringLiteral("ui.bc5cf63a431bb389")));

    const QString titleKey = model_->playbackRecordingFile() ? QStringLiteral("ui.0f5dc93abf15012b")
                                                             : QStringLiteral("ui.22aeb9ef58a44dea");
    title_->setText(L10n::t(titleKey));
    title_->setProperty("textKey", titleKey);

    elapsed_->setText(NoteExporter::timecode(model_->playbackPosition()));
    total_->setText(NoteExporter::timecode(model_->playbackDuration()));
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, playbackSliderMaximum(model_->playbackDuration()));
    slider_->setValue(sliderMilliseconds(model_->playbackPosition()));
}
