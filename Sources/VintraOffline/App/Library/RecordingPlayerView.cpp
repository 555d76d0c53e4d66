#include "App/Library/RecordingPlayerView.h"

#include "App/Library/PlaybackBarPresenter.h"
#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SliderMilliseconds.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// A symbol on nothing or on a filled circle; the whole square is its hit area.
class SymbolButton final : public QAbstractButton {
  public:
    SymbolButton(QString symbol, double side, double glyph, bool filled, QWidget* parent)
        : QAbstractButton(parent), symbol_(std::move(symbol)), glyph_(glyph), filled_(filled) {
        setFixedSize(int(std::lround(side)), int(std::lround(side)));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    void setSymbol(const QString& symbol) {
        if (symbol == symbol_) return;
        symbol_ = symbol;
        update();
    }
    void setHelp(const QString& help) {
        setAccessibleName(help);
        setAccessibleDescription(help);
        quickHelp(this, help);
    }
    // A help that is shown again in each interface language the application changes to.
    void setHelpKey(const char* key) {
        helpKey_ = key;
        setHelp(L10n::t(QString::fromLatin1(key)));
        connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
                [this] { setHelp(L10n::t(QString::fromLatin1(helpKey_))); });
    }
    const QString& symbol() const { return symbol_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isEnabled() ? (isDown() ? 0.7 : 1.0) : 0.4);
        QColor tint = Theme::accent();
        if (filled_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::accent());
            painter.drawEllipse(QRectF(rect()));
            tint = Qt::white;
        }
        const int side = int(std::lround(glyph_));
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                           SymbolSet::pixmap(symbol_, tint, side, devicePixelRatioF()));
    }

  private:
    QString symbol_;
    const char* helpKey_ = "";
    double glyph_;
    bool filled_;
};

QLabel* timeLabel(Qt::Alignment alignment, QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("00:00"), parent);
    // Digits of one width, so the times do not jitter as they count.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    label->setFont(font);
    label->setFixedWidth(46);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    label->setPalette(palette);
    return label;
}

}  // namespace

RecordingPlayerView::RecordingPlayerView(AppModel* model, std::vector<double> rates, QLocale locale, QWidget* parent)
    : QWidget(parent), model_(model), rates_(std::move(rates)), locale_(std::move(locale)) {
    setObjectName(QStringLiteral("recording-player"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(23, 16, 23, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* title = new SymbolLabel(QStringLiteral("waveform"), text("ui.0f5dc93abf15012b"),
                                  Theme::font(12, QFont::DemiBold), Theme::ink(), this);
    title->setProperty("textKey", QStringLiteral("ui.0f5dc93abf15012b"));
    header->addWidget(title);
    header->addStretch(1);
    header->addSpacing(6);
    follow_ = new QCheckBox(this);
    setKeyText(follow_, QStringLiteral("ui.bfaf6b52254e5f77"));
    follow_->setObjectName(QStringLiteral("playback-follow"));
    follow_->setFont(Theme::font(10));
    follow_->setAccessibleDescription(text("ui.6cc0923993855194"));
    setKeyHelp(follow_, QStringLiteral("ui.6cc0923993855194"));
    connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setPlaybackFollow(on);
    });
    header->addWidget(follow_);
    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("playback-speed"));
    setKeyAccessibleName(speed_, QStringLiteral("ui.c114a632b201d821"));
    speed_->setFixedWidth(83);
    for (double rate : rates_) speed_->addItem(rateLabel(rate, locale_), rate);
    connect(speed_, &QComboBox::activated, this, [this](int index) {
        if (model_ && index >= 0) model_->setPlaybackRate(speed_->itemData(index).toDouble());
    });
    header->addWidget(speed_);
    column->addLayout(header);

    auto* transport = new QHBoxLayout;
    transport->setSpacing(12);
    back_ = skipButton(QStringLiteral("backward.fill"), "ui.e18eb0c65e262512", -15);
    transport->addWidget(back_);
    auto* play = new SymbolButton(QStringLiteral("play.fill"), 30.6, 11.7, true, this);
    play->setObjectName(QStringLiteral("playback-toggle"));
    connect(play, &QAbstractButton::clicked, this, &RecordingPlayerView::togglePlayback);
    play_ = play;
    transport->addWidget(play_);
    forward_ = skipButton(QStringLiteral("forward.fill"), "ui.dc34d9be0e4c1d63", 15);
    transport->addWidget(forward_);
    elapsed_ = timeLabel(Qt::AlignRight, this);
    transport->addWidget(elapsed_);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QStringLiteral("playback-position"));
    setKeyAccessibleName(slider_, QStringLiteral("ui.f3d3996eeb93b90b"));
    connect(slider_, &QSlider::valueChanged, this, [this](int milliseconds) {
        if (model_) model_->seek(milliseconds / 1000.0);
    });
    transport->addWidget(slider_, 1);
    total_ = timeLabel(Qt::AlignLeft, this);
    transport->addWidget(total_);
    column->addLayout(transport);

    auto* hint = new QLabel(text("ui.056c75da723d08c2"), this);
    hint->setProperty("textKey", QStringLiteral("ui.056c75da723d08c2"));
    hint->setFont(Theme::font(10));
    QPalette palette = hint->palette();
    palette.setColor(QPalette::WindowText, Theme::muted());
    hint->setPalette(palette);
    column->addWidget(hint);

    for (auto signal : {&AppModel::playbackLoadedChanged, &AppModel::playbackRecordingFileChanged,
                        &AppModel::playbackPositionChanged, &AppModel::playbackDurationChanged,
                        &AppModel::isPlayingChanged, &AppModel::playbackRateChanged, &AppModel::playbackFollowChanged,
                        &AppModel::listeningChanged, &AppModel::startingChanged, &AppModel::stoppingChanged,
                        &AppModel::importingChanged, &AppModel::preparingRecordingChanged,
                        &AppModel::captureStartupInFlightChanged}) {
        connect(model, signal, this, &RecordingPlayerView::render);
    }
    connect(model, &AppModel::libraryChanged, this, &RecordingPlayerView::selectionChanged);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        follow_->setAccessibleDescription(text("ui.6cc0923993855194"));
        render();
    });
    render();
}

QAbstractButton* RecordingPlayerView::skipButton(const QString& symbol, const char* helpKey, double seconds) {
    auto* button = new SymbolButton(symbol, 40.8, 16.8, false, this);
    button->setHelpKey(helpKey);
    connect(button, &QAbstractButton::clicked, this, [this, seconds] { skip(seconds); });
    return button;
}

QString RecordingPlayerView::rateLabel(double rate, const QLocale& locale) {
    const double rounded = std::round(rate * 100.0) / 100.0;
    return locale.toString(rounded, 'g', QLocale::FloatingPointShortest) + QChar(0x00D7);
}

QString RecordingPlayerView::selectedFile() const {
    if (!model_) return {};
    const QStringList available = model_->availableRecordings();
    const QString choice = model_->playbackFileChoice();
    if (available.contains(choice)) return choice;
    return available.isEmpty() ? QString() : available.front();
}

bool RecordingPlayerView::showingRecording() const {
    return model_ && model_->playbackLoaded() && model_->playbackRecordingFile() &&
           *model_->playbackRecordingFile() == selectedFile();
}

void RecordingPlayerView::togglePlayback() {
    if (!model_) return;
    const QString file = selectedFile();
    if (!showingRecording() && !model_->captureBusy() && model_->availableRecordings().contains(file)) {
        QString error;
        if (!model_->loadRecording(file, &error)) model_->setErrorMessage(ModelDisplayPrivacy::userFacing(error));
    }
    // Read again: a failed load leaves this panel's recording unloaded, and nothing starts.
    if (model_->playbackRecordingFile() && *model_->playbackRecordingFile() == file) model_->toggleRecordingPlayback();
}

void RecordingPlayerView::skip(double seconds) {
    if (model_) model_->seek(model_->playbackPosition() + seconds);
}

void RecordingPlayerView::render() {
    if (!model_) return;
    const bool showing = showingRecording();
    setEnabled(!model_->captureBusy());
    back_->setEnabled(showing);
    forward_->setEnabled(showing);
    slider_->setEnabled(showing);
    const bool pausing = showing && model_->isPlaying();
    auto* play = static_cast<SymbolButton*>(play_);
    play->setSymbol(pausing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play->setHelp(text(pausing ? "ui.dad36f0ec7c0ec96" : "ui.5c9881c96f5a5665"));
    const double position = showing ? model_->playbackPosition() : 0;
    const double duration = showing ? model_->playbackDuration() : 0;
    elapsed_->setText(NoteExporter::timecode(position));
    total_->setText(NoteExporter::timecode(duration));
    {
        const QSignalBlocker blocker(slider_);
        // The same conversion as the window's playback bar.
        slider_->setRange(0, playbackSliderMaximum(duration));
        slider_->setValue(sliderMilliseconds(position));
    }
    {
        const QSignalBlocker blocker(follow_);
        follow_->setChecked(model_->playbackFollow());
    }
    {
        const QSignalBlocker blocker(speed_);
        speed_->setCurrentIndex(speed_->findData(model_->playbackRate()));
    }
}

void RecordingPlayerView::selectionChanged() {
    render();
    if (!isVisible() || !model_) return;
    const std::optional<Lecture> lecture = model_->selected();
    const std::optional<QUuid> id = lecture ? std::optional<QUuid>(lecture->id) : std::nullopt;
    if (taskKeyed_ && id == loadedFor_) return;
    startLoading();
}

void RecordingPlayerView::startLoading() {
    const std::optional<Lecture> lecture = model_ ? model_->selected() : std::nullopt;
    loadedFor_ = lecture ? std::optional<QUuid>(lecture->id) : std::nullopt;
    taskKeyed_ = true;
    const int generation = ++generation_;
    // Started from the event loop, after the change that asked for it is complete: a selection stops
    // playback only after telling that the selection changed.
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == generation_) loading_.emplace(runLoading(this, model_, generation));
        },
        Qt::QueuedConnection);
}

QCoro::Task<> RecordingPlayerView::runLoading(QPointer<RecordingPlayerView> self, QPointer<AppModel> model,
                                              int generation) {
    if (!model) co_return;
    auto preparing = model->prepareRecordingForPlayback();
    co_await preparing;
    // Every condition is read again: the wait may have outlived the selection, the panel or the model.
    if (!self || !model || self->generation_ != generation) co_return;
    self->loadSelected();
}

void RecordingPlayerView::loadSelected() {
    if (model_->captureBusy() || model_->playbackLoaded()) return;
    const QString file = selectedFile();
    if (file.isEmpty() || model_->captureBusy() || !model_->availableRecordings().contains(file)) return;
    QString error;
    if (!model_->loadRecording(file, &error)) model_->setErrorMessage(ModelDisplayPrivacy::userFacing(error));
}

void RecordingPlayerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    render();
    startLoading();
}

void RecordingPlayerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden panel loads nothing: the running task's result is dropped.
    ++generation_;
    taskKeyed_ = false;
}

void RecordingPlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::withOpacity(Theme::soft(), 0.45));
}
