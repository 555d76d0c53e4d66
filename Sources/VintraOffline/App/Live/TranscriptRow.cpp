#include "App/Live/TranscriptRow.h"

#include "App/Live/PendingTranscriptView.h"
#include "App/Live/TranscriptText.h"
#include "Model/AppModel.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTimeColumnWidth = 46;
constexpr int kRuleInset = 23;  // the same in compact mode
constexpr int kBarInset = 13;
const QColor kSystemOrange = QColor(255, 149, 0);

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// The time stamp's font: 10 px medium monospaced, down to 80 % when the text is wider than the column.
QFont timeStampFont(const QString& text) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setWeight(QFont::Medium);
    font.setPixelSize(10);
    if (QFontMetrics(font).horizontalAdvance(text) > kTimeColumnWidth) font.setPixelSize(8);
    return font;
}

// The selected lecture's languages differ; with none selected there is nothing to translate into.
bool selectedLanguagesDiffer(const AppModel& model) {
    const Library& library = model.library();
    if (!library.selectedID) return false;
    for (const Lecture& lecture : library.lectures) {
        if (lecture.id == *library.selectedID) return lecture.sourceLanguage != lecture.targetLanguage;
    }
    return false;
}

QAction* addItem(QMenu* menu, const QString& title, const QString& symbol, bool enabled) {
    QAction* action = menu->addAction(QIcon(SymbolSet::pixmap(symbol, Theme::ink(), 16)), title);
    action->setProperty("symbol", symbol);
    action->setEnabled(enabled);
    return action;
}

bool sameTexts(const Transcript& a, const Transcript& b) {
    // The row shows texts as stored, so canonically equal but differently written texts still differ.
    return a.source == b.source && a.translation == b.translation && a.error == b.error;
}

}  // namespace

bool TranscriptRow::Look::operator==(const Look& other) const {
    return record == other.record && sameTexts(record, other.record) && canSeek == other.canSeek &&
           highlighted == other.highlighted && playing == other.playing && captureBusy == other.captureBusy &&
           showTranslation == other.showTranslation && language == other.language;
}

TranscriptRow::TranscriptRow(const Transcript& record, AppModel* model, bool compact, QWidget* parent)
    : QWidget(parent), record_(record), model_(model), compact_(compact) {
    columns_ = new QHBoxLayout(this);
    columns_->setSpacing(15);
    if (compact_) {
        columns_->setContentsMargins(18, 17, 18, 17);
    } else {
        columns_->setContentsMargins(23, 22, 23, 22);
    }
    const auto watch = [this](auto signal) { connect(model_.data(), signal, this, &TranscriptRow::refresh); };
    watch(&AppModel::pageChanged);
    watch(&AppModel::playbackLoadedChanged);
    watch(&AppModel::playingIDChanged);
    watch(&AppModel::isPlayingChanged);
    // captureBusy and the selected lecture's languages.
    watch(&AppModel::listeningChanged);
    watch(&AppModel::startingChanged);
    watch(&AppModel::stoppingChanged);
    watch(&AppModel::importingChanged);
    watch(&AppModel::preparingRecordingChanged);
    watch(&AppModel::captureStartupInFlightChanged);
    watch(&AppModel::libraryChanged);
    // The interface language.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, &TranscriptRow::refresh);
    refresh();
}

void TranscriptRow::setRecord(const Transcript& record) {
    record_ = record;
    refresh();
}

bool TranscriptRow::canSeekRecording() const {
    return model_ && model_->page() != AppPage::live && record_.recordingFile.has_value();
}

bool TranscriptRow::highlighted() const {
    return model_ && model_->playbackLoaded() && model_->playingID() == record_.id;
}

QString TranscriptRow::copyText(const Transcript& record) {
    QStringList parts;
    for (const QString& text : {record.source, record.translation}) {
        if (!text.isEmpty()) parts.append(text);
    }
    return parts.join(u'\n');
}

QString TranscriptRow::failureText(const Transcript& record) {
    if (!record.error) return t("ui.efc81ced18eb3bb0");
    return storedTextShown(*record.error);
}

void TranscriptRow::copy(const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    if (model_) model_->setNotice(t("ui.2b151234aa2b3e4b"));
}

TranscriptRow::Look TranscriptRow::currentLook() const {
    Look look;
    look.record = record_;
    look.canSeek = canSeekRecording();
    look.highlighted = highlighted();
    look.playing = look.highlighted && model_ && model_->isPlaying();
    look.captureBusy = model_ && model_->captureBusy();
    look.showTranslation = model_ && selectedLanguagesDiffer(*model_);
    look.language = L10n::language();
    return look;
}

void TranscriptRow::refresh() {
    if (!model_) return;
    Look look = currentLook();
    if (shown_ && *shown_ == look) return;
    shown_ = std::move(look);
    rebuild();
    update();
}

void TranscriptRow::rebuild() {
    while (QLayoutItem* item = columns_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later: the change may come from a click on one of these very widgets. Detached now, so the
            // row's children are only the current ones.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    columns_->addWidget(buildTimeColumn(), 0, Qt::AlignTop);
    columns_->addWidget(buildTextColumn(), 1, Qt::AlignTop);
    columns_->addWidget(buildActionColumn(), 0, Qt::AlignTop);
}

QWidget* TranscriptRow::buildTimeColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(kTimeColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 3, 0, 0);
    layout->setSpacing(8);

    const QString stamp = NoteExporter::timecode(record_.offset);
    const QColor colour = shown_->highlighted || shown_->canSeek ? Theme::accent() : Theme::muted();
    QWidget* stampWidget = nullptr;
    if (shown_->canSeek) {
        auto* button = new QPushButton(stamp, column);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; "
                                             "color: %1; }")
                                  .arg(colour.name()));
        button->setEnabled(!shown_->captureBusy);
        quickHelp(button, t("ui.59fee994b6c3aa8f"));
        connect(button, &QPushButton::clicked, this, [this] {
            act(&AppModel::seekRecording);
        });
        stampWidget = button;
    } else {
        auto* label = new QLabel(stamp, column);
        label->setTextFormat(Qt::PlainText);
        setTextColour(label, colour);
        stampWidget = label;
    }
    stampWidget->setObjectName(QStringLiteral("timeStamp"));
    stampWidget->setFont(timeStampFont(stamp));
    layout->addWidget(stampWidget, 0, Qt::AlignHCenter);

    if (record_.audioFile || record_.recordingFile) {
        auto* play = new IconButton(shown_->playing ? QStringLiteral("pause.circle") : QStringLiteral("play.circle"),
                                    record_.recordingFile ? t("ui.e25bdb3998028e83") : t("ui.770003a1440be04a"),
                                    false, column);
        play->setObjectName(QStringLiteral("play"));
        play->setEnabled(!shown_->captureBusy);
        connect(play, &QAbstractButton::clicked, this, [this] {
            act(&AppModel::play);
        });
        layout->addWidget(play, 0, Qt::AlignHCenter);
    }
    return column;
}

QWidget* TranscriptRow::buildTextColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    switch (record_.state) {
    case Transcript::State::pending: {
        auto* pending = new PendingTranscriptView(record_.id, &model_->captions(), column);
        pending->setObjectName(QStringLiteral("pending"));
        layout->addWidget(pending);
        break;
    }
    case Transcript::State::failed:
        addFailure(layout);
        break;
    case Transcript::State::complete:
        addTexts(layout);
        break;
    }
    return column;
}

void TranscriptRow::addFailure(QVBoxLayout* column) {
    auto* heading = new QHBoxLayout;
    heading->setSpacing(4);
    auto* symbol = new QLabel(column->parentWidget());
    symbol->setPixmap(SymbolSet::pixmap(QStringLiteral("exclamationmark.circle"), kSystemOrange, 12,
                                        devicePixelRatioF()));
    auto* title = new QLabel(t("ui.3065a9822732fd95"), column->parentWidget());
    title->setObjectName(QStringLiteral("failureTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(Theme::font(12, QFont::Medium));
    setTextColour(title, kSystemOrange);
    heading->addWidget(symbol);
    heading->addWidget(title);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* detail = new QLabel(failureText(record_), column->parentWidget());
    detail->setObjectName(QStringLiteral("failureText"));
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    detail->setFont(Theme::font(10));
    detail->setMaximumHeight(3 * detail->fontMetrics().lineSpacing());  // at most three lines
    setTextColour(detail, Theme::muted());
    column->addWidget(detail);

    auto* retry = new SecondaryButton(t("ui.d29731a29ed5f46f"), column->parentWidget());
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QPushButton::clicked, this, [this] {
        act(&AppModel::retry);
    });
    column->addWidget(retry, 0, Qt::AlignLeading);
}

void TranscriptRow::addTexts(QVBoxLayout* column) {
    const auto selectable = [this](QLabel* label) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->installEventFilter(this);
    };
    auto* source = transcriptTextLabel(compact_ ? 12 : 14, 5, Theme::ink(), column->parentWidget());
    source->setObjectName(QStringLiteral("source"));
    setTranscriptText(source, record_.source.isEmpty() ? t("ui.a85fb56449ec8814") : record_.source);
    selectable(source);
    column->addWidget(source);
    if (!record_.translation.isEmpty() && shown_->showTranslation) {
        auto* translation = transcriptTextLabel(compact_ ? 12 : 13, 6, Theme::withOpacity(Theme::accent(), 0.9),
                                                column->parentWidget());
        translation->setObjectName(QStringLiteral("translation"));
        setTranscriptText(translation, record_.translation);
        selectable(translation);
        column->addWidget(translation);
    }
}

QWidget* TranscriptRow::buildActionColumn() {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool complete = record_.state == Transcript::State::complete;
    auto* star = new IconButton(record_.important ? QStringLiteral("star.fill") : QStringLiteral("star"),
                                record_.important ? t("ui.aff6774088dda8d1") : t("ui.46120d8f0cc99362"),
                                record_.important, column);
    star->setObjectName(QStringLiteral("important"));
    star->setEnabled(complete);
    connect(star, &QAbstractButton::clicked, this, [this] {
        act(&AppModel::toggleImportant);
    });
    layout->addWidget(star, 0, Qt::AlignHCenter);
    if (!compact_) {
        auto* copyButton = new IconButton(QStringLiteral("doc.on.doc"), t("ui.ef12a78a6ca3fe07"), false, column);
        copyButton->setObjectName(QStringLiteral("copy"));
        copyButton->setEnabled(complete);
        connect(copyButton, &QAbstractButton::clicked, this, [this] { copy(copyText(record_)); });
        layout->addWidget(copyButton, 0, Qt::AlignHCenter);
    }
    return column;
}

QMenu* TranscriptRow::makeContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const bool busy = model_ && model_->captureBusy();
    QAction* important = record_.important
                             ? addItem(menu, t("ui.aff6774088dda8d1"), QStringLiteral("star.slash"), false)
                             : addItem(menu, t("ui.46120d8f0cc99362"), QStringLiteral("star"), false);
    important->setEnabled(record_.state == Transcript::State::complete);
    connect(important, &QAction::triggered, this, [this] {
        act(&AppModel::toggleImportant);
    });
    QAction* source = addItem(menu, t("ui.2e8a27d3a971efe1"), QStringLiteral("doc.on.doc"), !record_.source.isEmpty());
    connect(source, &QAction::triggered, this, [this] { copy(record_.source); });
    QAction* translation =
        addItem(menu, t("ui.032eb48c7a431ec0"), QStringLiteral("doc.on.doc"), !record_.translation.isEmpty());
    connect(translation, &QAction::triggered, this, [this] { copy(record_.translation); });
    if (canSeekRecording()) {
        QAction* seek = addItem(menu, t("ui.e25bdb3998028e83"), QStringLiteral("play.circle"), !busy);
        connect(seek, &QAction::triggered, this, [this] {
            act(&AppModel::seekRecording);
        });
    }
    if (record_.audioFile) {
        QAction* segment = addItem(menu, t("ui.86ebdf0da0533b9c"), QStringLiteral("waveform"), !busy);
        connect(segment, &QAction::triggered, this, [this] {
            act(&AppModel::playSegment);
        });
    }
    return menu;
}

void TranscriptRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool TranscriptRow::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label != nullptr && event->type() == QEvent::MouseButtonPress) {
        pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (label != nullptr && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        const bool click = (release->position().toPoint() - pressAt_).manhattanLength() <
                           QApplication::startDragDistance();
        // A drag that selected text is for copying, not for seeking.
        if (release->button() == Qt::LeftButton && click && !label->hasSelectedText()) seekIfAllowed();
    }
    return QWidget::eventFilter(watched, event);
}

void TranscriptRow::seekIfAllowed() {
    if (!model_ || !canSeekRecording() || model_->captureBusy()) return;
    act(&AppModel::seekRecording);
}

void TranscriptRow::act(void (AppModel::*operation)(const Transcript&)) {
    // A copy: the operation changes the library, and the list may hand this row its new record meanwhile.
    const Transcript record = record_;
    if (model_) (model_.data()->*operation)(record);
}

void TranscriptRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool lit = highlighted();
    if (lit) {
        painter.fillRect(rect(), Theme::soft());
    } else if (record_.important) {
        painter.fillRect(rect(), Theme::withOpacity(QColor::fromRgbF(0.995f, 0.985f, 0.95f), 0.65));
    }
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    if (lit && height() > 2 * kBarInset) {
        const QRectF bar(rightToLeft ? width() - 3 : 0, kBarInset, 3, height() - 2 * kBarInset);
        QPainterPath capsule;
        capsule.addRoundedRect(bar, 1.5, 1.5);
        painter.fillPath(capsule, Theme::accent());
    }
    const QRect rule = rightToLeft ? QRect(0, height() - 1, width() - kRuleInset, 1)
                                   : QRect(kRuleInset, height() - 1, width() - kRuleInset, 1);
    painter.fillRect(rule, Theme::withOpacity(Theme::line(), 0.65));
}
