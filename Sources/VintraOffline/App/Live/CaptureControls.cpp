#include "App/Live/CaptureControls.h"

#include "App/Live/DurationLabel.h"
#include "App/Live/LivePagePresenter.h"
#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "ViewKit/AudioMeter.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>

#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

void setButtonKey(QPushButton* button, const QString& key) {
    button->setProperty("textKey", key);
    const QString text = L10n::t(key);
    if (button->text() != text) button->setText(text);
}

}  // namespace

CaptureControls::CaptureControls(AppModel* model, QWidget* parent)
    : QWidget(parent), model_(model), pass_(this, [this] { sync(); }) {
    setObjectName(QStringLiteral("capture-controls"));
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(27, 16, 27, 16);
    bar->setSpacing(14);

    // Status block, 180 wide.
    auto* status = new QWidget(this);
    status->setFixedWidth(180);
    auto* statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(10);
    sourceSymbol_ = symbolLabel(QStringLiteral("mic"), Theme::accent(), 17, status);
    sourceSymbol_->setObjectName(QStringLiteral("capture.source"));
    statusRow->addWidget(sourceSymbol_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    title_ = plainLabel(11, QFont::Medium, Theme::ink(), status);
    title_->setObjectName(QStringLiteral("capture.title"));
    lines->addWidget(title_);
    duration_ = new DurationLabel(model, status);
    lines->addWidget(duration_);
    engine_ = plainLabel(10, QFont::Normal, Theme::muted(), status);
    engine_->setObjectName(QStringLiteral("capture.engine"));
    lines->addWidget(engine_);
    statusRow->addLayout(lines, 1);
    bar->addWidget(status);

    meter_ = new AudioMeter(this);
    meter_->setObjectName(QStringLiteral("capture.meter"));
    bar->addWidget(meter_);
    bar->addStretch(1);

    pending_ = plainLabel(10, QFont::Normal, Theme::muted(), this);
    pending_->setObjectName(QStringLiteral("capture.pending"));
    bar->addWidget(pending_);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("capture.cancel-recognition"));
    cancel_->setFlat(true);
    cancel_->setCursor(Qt::PointingHandCursor);
    cancel_->setFont(Theme::font(10));
    cancel_->setStyleSheet(
        QStringLiteral("QPushButton{border:none;color:%1;padding:0;}").arg(Theme::accent().name()));
    setButtonKey(cancel_, QStringLiteral("ui.3eec34007c8017f8"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_) model_->cancelRecognition();
    });
    bar->addWidget(cancel_);

    stopDemo_ = new SecondaryButton(t("ui.fbd88e1a031ce986"), this);
    stopDemo_->setObjectName(QStringLiteral("capture.stop-demo"));
    stopDemo_->setProperty("textKey", QStringLiteral("ui.fbd88e1a031ce986"));
    connect(stopDemo_, &QPushButton::clicked, this, [this] {
        if (model_) model_->toggleDemoCaptions();
    });
    bar->addWidget(stopDemo_);
    import_ = new SecondaryButton(QString(), this);
    import_->setObjectName(QStringLiteral("capture.import"));
    import_->setProperty("symbol", QStringLiteral("square.and.arrow.down"));
    import_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("square.and.arrow.down"), Theme::ink(), 14, 2)));
    connect(import_, &QPushButton::clicked, this, [this] {
        if (model_) model_->importAudio();
    });
    bar->addWidget(import_);

    // The primary button: an icon (or a spinner) and a text, at least 103 wide inside its padding.
    primary_ = new PrimaryButton(QString(), false, this);
    primary_->setObjectName(QStringLiteral("capture.primary"));
    auto* label = new QHBoxLayout(primary_);
    label->setContentsMargins(19, 12, 19, 12);
    label->setSpacing(9);
    label->addStretch(1);
    primarySymbol_ = symbolLabel(QStringLiteral("mic.fill"), Qt::white, 13, primary_);
    primarySymbol_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(primarySymbol_);
    primaryBusy_ = busyBar(QSize(16, 5), primary_);
    primaryBusy_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(primaryBusy_);
    primaryText_ = plainLabel(13, QFont::DemiBold, Qt::white, primary_);
    primaryText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->addWidget(primaryText_);
    label->addStretch(1);
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const std::optional<Lecture> selected = model_->selected();
        if (selected && selected->isDemo) {
            model_->newLecture();
        } else {
            model_->toggleCapture();
        }
    });
    bar->addWidget(primary_);

    const auto watch = [this](auto signal) {
        connect(model_.data(), signal, this, [this] { pass_.request(); });
    };
    for (auto signal :
         {&AppModel::preferencesChanged, &AppModel::listeningChanged, &AppModel::startingChanged,
          &AppModel::stoppingChanged, &AppModel::importingChanged, &AppModel::demonstratingChanged,
          &AppModel::engineReadyChanged, &AppModel::libraryChanged, &AppModel::storageErrorChanged,
          &AppModel::preparingRecordingChanged, &AppModel::captureStartupInFlightChanged}) {
        watch(signal);
    }
    watch(&AppModel::recordChanged);  // the pending count
    // The meter follows every reading, not once per pass: it animates from the latest level.
    connect(&model->telemetry(), &CaptureTelemetry::levelChanged, this, [this] {
        if (model_) meter_->setLevel(model_->telemetry().level());
    });
    sync();
}

void CaptureControls::sync() {
    if (!model_) return;
    const std::optional<Lecture> selected = model_->selected();
    CaptureInput input;
    input.source = model_->preferences().audioSource;
    input.listening = model_->listening();
    input.starting = model_->starting();
    input.stopping = model_->stopping();
    input.importing = model_->importing();
    input.demonstrating = model_->demonstrating();
    input.engineReady = model_->engineReady();
    input.captureBusy = model_->captureBusy();
    input.lectureSelected = selected.has_value();
    input.demoLecture = selected && selected->isDemo;
    input.storageError = model_->storageError().has_value();
    input.pendingCount = model_->pendingCount();
    input.physicalMemory = model_->commerce() ? model_->commerce()->physicalMemory() : 0;
    const CaptureControlsState state = captureControlsState(input);

    setSymbol(sourceSymbol_, state.sourceSymbol, Theme::accent(), 17);
    setKeyText(title_, state.titleKey);
    duration_->setVisible(state.showsDuration);
    engine_->setVisible(!state.showsDuration);
    setKeyText(engine_, state.engineKey);

    meter_->setActive(input.listening);
    meter_->setLevel(model_->telemetry().level());

    pending_->setVisible(state.showsPending);
    if (state.showsPending) {
        setKeyText(pending_, QStringLiteral("ui.6caf4d2805b48286"), {QString::number(input.pendingCount)});
    }
    cancel_->setVisible(state.showsCancelRecognition);

    stopDemo_->setVisible(state.showsStopDemo);
    import_->setVisible(!state.showsStopDemo);
    setButtonKey(import_, state.importKey);
    import_->setEnabled(state.importEnabled);

    primarySymbol_->setVisible(!state.primaryProgress);
    primaryBusy_->setVisible(state.primaryProgress);
    setSymbol(primarySymbol_, state.primarySymbol, Qt::white, 13);
    setKeyText(primaryText_, state.primaryKey);
    primary_->setProperty("textKey", state.primaryKey);
    primary_->setProperty("symbol", state.primaryProgress ? QString() : state.primarySymbol);
    primary_->setAccessibleName(primaryText_->text());
    primary_->setEnabled(state.primaryEnabled);
    // The button's own text is empty: its size is that of the label row inside it.
    const QSize label = primary_->layout()->sizeHint();
    primary_->setMinimumSize(std::max(label.width(), 103 + 38), label.height());
}

void CaptureControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(QRect(0, 0, width(), 1), Theme::line());
}
