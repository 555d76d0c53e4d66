#include "App/Subtitles/SubtitleView.h"

#include "App/Subtitles/CaptionAppearancePopover.h"
#include "App/Subtitles/LegacySubtitleCoordinator.h"
#include "App/Subtitles/LegacySubtitleTable.h"
#include "App/Subtitles/SubtitleHeaderButton.h"
#include "App/Subtitles/SubtitleJumpButton.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "Model/AppModel.h"
#include "Model/CaptionAppearance.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

QColor stored(const CaptionTextColor& colour) {
    const auto unit = [](double value) { return float(std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0); };
    return QColor::fromRgbF(unit(colour.red), unit(colour.green), unit(colour.blue), 1);
}

QColor white(double opacity) {
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

SubtitleSurfaceView* surfaceAbove(QWidget* widget) {
    for (QWidget* ancestor = widget->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (auto* surface = qobject_cast<SubtitleSurfaceView*>(ancestor)) return surface;
    }
    return nullptr;
}

}  // namespace

SubtitleView::SubtitleView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("subtitle-view"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(12);
    stack->addWidget(buildHeader());
    stack->addWidget(buildListArea(), 1);

    const auto watch = [this](auto signal) { connect(model_.data(), signal, this, &SubtitleView::rebuild); };
    watch(&AppModel::libraryChanged);
    watch(&AppModel::activeLectureIDChanged);
    watch(&AppModel::preferencesChanged);
    watch(&AppModel::captionAppearanceRevisionChanged);
    watch(&AppModel::listeningChanged);
    watch(&AppModel::demonstratingChanged);
    // The list measures again only the line whose record changed.
    connect(model_.data(), &AppModel::recordChanged, this, [this](const QUuid& lectureID) {
        if (shownLecture_ == std::optional<QUuid>(lectureID)) rebuild();
    });
    connect(&model_->captions(), &LiveCaptions::changed, this, &SubtitleView::rebuild);
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        retranslate();
        rebuild();
    });
    retranslate();
    rebuild();
}

void SubtitleView::retranslate() {
    quickHelp(settings_, t("ui.70355c0f241ae7bd"));
    settings_->setAccessibleName(t("ui.70355c0f241ae7bd"));
    settings_->setAccessibleDescription(t("ui.70355c0f241ae7bd"));
    quickHelp(close_, t("ui.392facb8f7516130"));
    close_->setAccessibleDescription(t("ui.392facb8f7516130"));
    jump_->setText(t("ui.aa03cd91ca77eb0d"));
    quickHelp(jump_, t("ui.c93ea7876ac2d7ec"));
    jump_->setAccessibleDescription(t("ui.c93ea7876ac2d7ec"));
    jump_->setAccessibleName(t("ui.3ea76b9c82f7480e"));
    placeJumpButton();
}

SubtitleView::~SubtitleView() {
    if (popover_) delete popover_.data();
}

SubtitleView::Colours SubtitleView::colours(const Preferences& preferences) {
    const std::optional<QColor> set =
        preferences.captionTextColor ? std::optional<QColor>(stored(*preferences.captionTextColor)) : std::nullopt;
    Colours colours;
    colours.source = set.value_or(white(0.85));
    colours.translation = set.value_or(QColor::fromRgbF(0.64f, 0.93f, 0.85f));
    colours.empty = set.value_or(white(0.7));
    colours.tooltipForeground = set.value_or(white(1));
    colours.tooltipBackground =
        QColor::fromRgbF(0, 0, 0, float(effectiveCaptionOpacity(preferences.captionBackgroundOpacity)));
    return colours;
}

QWidget* SubtitleView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QColor ink = white(0.7);
    const auto text = [&](const QString& content, QFont::Weight weight) {
        auto* label = new QLabel(content, header);
        label->setTextFormat(Qt::PlainText);
        label->setFont(Theme::font(10, weight));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ink);
        label->setPalette(palette);
        return label;
    };
    auto* symbol = new QLabel(header);
    symbol->setPixmap(SymbolSet::pixmap(QStringLiteral("waveform"), ink, 12, devicePixelRatioF()));
    row->addWidget(symbol);
    // The application's name, never translated.
    row->addWidget(text(QStringLiteral("VintraOffline"), QFont::DemiBold));
    row->addStretch(1);
    status_ = text(QString(), QFont::Normal);
    status_->setObjectName(QStringLiteral("subtitle-status"));
    row->addWidget(status_);

    settings_ = new SubtitleHeaderButton(QStringLiteral("gearshape.fill"), header);
    settings_->setObjectName(QStringLiteral("subtitle-settings"));
    connect(settings_, &QAbstractButton::clicked, this, [this] { setShowSettings(!showSettings_); });
    row->addWidget(settings_);

    close_ = new SubtitleHeaderButton(QStringLiteral("xmark"), header);
    close_->setObjectName(QStringLiteral("subtitle-close"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->toggleSubtitles();
    });
    row->addWidget(close_);
    return header;
}

QWidget* SubtitleView::buildListArea() {
    listArea_ = new QWidget(this);
    auto* layout = new QHBoxLayout(listArea_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    list_ = new LegacySubtitleCoordinator(this);
    layout->addWidget(list_->table());
    // The owner's follow flag, written by the list.
    list_->onFollowingChanged = [this](bool value) { setFollowsLatest(value); };

    jump_ = new SubtitleJumpButton(QString(), listArea_);
    jump_->setObjectName(QStringLiteral("subtitle-jump"));
    // In the table rendering the button only resets the flag; the list scrolls itself.
    connect(jump_, &QAbstractButton::clicked, this, &SubtitleView::resumeFollowing);
    jump_->hide();
    listArea_->installEventFilter(this);
    return listArea_;
}

CaptionAppearancePopover* SubtitleView::popover() const {
    return popover_.data();
}

QString SubtitleView::statusText() const {
    return status_->text();
}

void SubtitleView::setFollowsLatest(bool value) {
    if (value) {
        following_ = SubtitleScrollFollowing{true, false};
    } else {
        following_.followsLatest = false;
    }
    rebuild();
}

void SubtitleView::resumeFollowing() {
    following_ = SubtitleScrollFollowing{true, false};
    rebuild();
}

void SubtitleView::rebuild() {
    if (!model_ || rebuilding_) return;
    rebuilding_ = true;
    const Preferences& preferences = model_->preferences();
    std::optional<Lecture> lecture = model_->active();
    if (!lecture) lecture = model_->selected();
    std::vector<CaptionDraft> drafts;
    const LiveCaptions& captions = model_->captions();
    for (const QUuid& id : captions.orderedIDs()) {
        const auto found = captions.drafts().constFind(id);
        if (found != captions.drafts().cend()) drafts.push_back(*found);
    }
    std::vector<Transcript> records;
    if (lecture) records.assign(lecture->records.begin(), lecture->records.end());
    lines_ = SubtitleLine::timeline(records, drafts);

    const std::optional<QUuid> lectureID = lecture ? std::optional<QUuid>(lecture->id) : std::nullopt;
    if (shownLecture_ && *shownLecture_ != lectureID) following_ = SubtitleScrollFollowing{true, false};
    shownLecture_ = lectureID;

    status_->setText(model_->demonstrating() ? t("ui.dbe5442e2406c79a")
                     : model_->listening()   ? t("ui.e439dda33dbaf08b")
                                             : t("ui.eb0c326b60ae897a"));
    const Colours colours = SubtitleView::colours(preferences);
    setQuickHelpAppearance(this, QuickHelpAppearance{colours.tooltipForeground, colours.tooltipBackground});

    LegacySubtitleTranscript configuration;
    configuration.lines = lines_;
    configuration.lectureID = lectureID;
    configuration.appearance = model_->captionAppearanceRevision();
    configuration.fontSize = preferences.captionFontSize;
    configuration.content = preferences.captionDisplayContent.value_or(CaptionDisplayContent::bilingual);
    configuration.sourceColor = colours.source;
    configuration.translationColor = colours.translation;
    configuration.emptyMessage = t("ui.75c3e9962c78fac7");
    configuration.followsLatest = following_.followsLatest;
    list_->update(configuration);

    jump_->setVisible(!following_.followsLatest);
    placeJumpButton();
    signature_.update(configuration.appearance, lines_, surfaceAbove(this));
    rebuilding_ = false;
}

void SubtitleView::placeJumpButton() {
    const QSize size = jump_->sizeHint();
    jump_->setGeometry((listArea_->width() - size.width()) / 2, listArea_->height() - size.height() - 8,
                       size.width(), size.height());
    jump_->raise();
}

void SubtitleView::setShowSettings(bool value) {
    if (showSettings_ == value) return;
    showSettings_ = value;
    if (value) {
        popover_ = new CaptionAppearancePopover(model_, settings_);
        connect(popover_, &CaptionAppearancePopover::dismissed, this, [this] { setShowSettings(false); });
        popover_->present();
    } else if (popover_) {
        CaptionAppearancePopover* closing = popover_;
        popover_ = nullptr;
        closing->hide();
        closing->deleteLater();
    }
}

bool SubtitleView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Placed on (or moved to) a surface: the repaint signature now has one to ask.
    if (event->type() == QEvent::ParentChange) rebuild();
    return handled;
}

void SubtitleView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    setShowSettings(false);
}

bool SubtitleView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == listArea_ && event->type() == QEvent::Resize) placeJumpButton();
    return QWidget::eventFilter(watched, event);
}
