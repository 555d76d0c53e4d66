#include "App/Library/LectureDetailPane.h"

#include "App/LiveViewKit.h"
#include "App/Library/RecordingPlayerView.h"
#include "App/Summary/SummaryView.h"
#include "App/Live/TranscriptRow.h"
#include "Model/AppModel.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/RecordListView.h"
#include "ViewKit/ReduceMotion.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// A tab of the detail pane: its title with the symbol, accent and semibold with a 2-high underline when
// selected, muted and medium otherwise.
class TabButton final : public QAbstractButton {
  public:
    TabButton(QString symbol, QWidget* parent) : QAbstractButton(parent), symbol_(std::move(symbol)) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font(isChecked()));
        return QSize(14 + 5 + metrics.horizontalAdvance(text()), metrics.height() + 13);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void checkStateSet() override { updateGeometry(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const QColor colour = on ? Theme::accent() : Theme::muted();
        const QFont shown = font(on);
        const QFontMetrics metrics(shown);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int symbolX = rtl ? width() - 14 : 0;
        painter.drawPixmap(symbolX, (metrics.height() - 14) / 2,
                           SymbolSet::pixmap(symbol_, colour, 14, devicePixelRatioF()));
        painter.setFont(shown);
        painter.setPen(colour);
        const QRect label(rtl ? 0 : 19, 0, width() - 19, metrics.height());
        painter.drawText(label, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), text());
        if (on) {
            QPainterPath capsule;
            capsule.addRoundedRect(QRectF(0, height() - 2, width(), 2), 1, 1);
            painter.fillPath(capsule, Theme::accent());
        }
    }

  private:
    static QFont font(bool on) { return Theme::font(11, on ? QFont::DemiBold : QFont::Medium); }
    QString symbol_;
};

}  // namespace

// The transcript rows: full transcript rows over the visible records, made only near the visible area.
class LectureDetailPane::Rows final : public RecordListView::Source {
  public:
    explicit Rows(AppModel* model) : model_(model) {}
    int count() const override { return int(records.size()); }
    QUuid id(int index) const override { return records[size_t(index)].id; }
    QWidget* createRow(QWidget* parent) override { return new TranscriptRow(Transcript(), model_, false, parent); }
    void bindRow(QWidget* row, int index) override {
        static_cast<TranscriptRow*>(row)->setRecord(records[size_t(index)]);
    }
    std::vector<Transcript> records;

  private:
    AppModel* model_;
};

LectureDetailPane::LectureDetailPane(AppModel* model, std::function<void(QSet<QUuid>)> requestDeletion,
                                     QWidget* parent)
    : QWidget(parent), model_(model), requestDeletion_(std::move(requestDeletion)), rows_(new Rows(model)) {
    setObjectName(QStringLiteral("lecture-detail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    player_ = new RecordingPlayerView(model, {0.5, 0.75, 1.0, 1.25, 1.5, 2.0}, QLocale::system(), this);
    column->addWidget(player_);
    audioNote_ = new SymbolLabel(QStringLiteral("waveform"), text("ui.ec7866cdf6614550"), Theme::font(10),
                                 Theme::muted(), this);
    audioNote_->setObjectName(QStringLiteral("audio-note"));
    audioNote_->setProperty("textKey", QStringLiteral("ui.ec7866cdf6614550"));
    audioNote_->setContentsMargins(23, 13, 23, 13);
    column->addWidget(audioNote_);
    column->addWidget(ruleWidget(Qt::Horizontal, this, Theme::line()));

    content_ = new QStackedWidget(this);
    const std::optional<Lecture> selected = model->selected();
    summary_ = new SummaryView(model, selected.value_or(Lecture()), content_);
    content_->addWidget(summary_);
    transcript_ = new RecordListView(content_);
    transcript_->setObjectName(QStringLiteral("lecture-transcript"));
    transcript_->setFrameShape(QFrame::NoFrame);
    transcript_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    transcript_->setSource(rows_);
    content_->addWidget(transcript_);
    empty_ = new EmptyState(QStringLiteral("text.bubble"), QString(), QString(), content_);
    content_->addWidget(empty_);
    column->addWidget(content_, 1);

    for (auto signal : {&AppModel::libraryChanged, &AppModel::pageChanged, &AppModel::searchChanged}) {
        connect(model, signal, this, [this] { recordsStale_ = true; });
    }
    connect(model, &AppModel::recordChanged, this, [this](const QUuid& lectureID, const QUuid& recordID) {
        if (model_ && model_->library().selectedID == lectureID) changedRecords_.insert(recordID);
    });
    // The menu, the tabs, the languages' names and the date follow the interface language.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &LectureDetailPane::render);

    follow_ = new QVariantAnimation(this);
    follow_->setDuration(followMilliseconds);
    follow_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(follow_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        transcript_->verticalScrollBar()->setValue(value.toInt());
    });
    connect(follow_, &QVariantAnimation::finished, this, [this] {
        // Rows measured on the way may have moved the target: land on it exactly.
        if (model_ && model_->playingID()) transcript_->scrollToId(*model_->playingID());
    });
}

LectureDetailPane::~LectureDetailPane() {
    transcript_->setSource(nullptr);
    delete rows_;
}

QWidget* LectureDetailPane::buildHeader() {
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(23, 23, 23, 15);
    column->setSpacing(18);

    auto* top = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    title_ = plainLabel(Theme::font(19, QFont::DemiBold), Theme::ink(), header);
    title_->setObjectName(QStringLiteral("lecture-title"));
    title_->setWordWrap(true);
    title_->setMaximumHeight(2 * QFontMetrics(title_->font()).lineSpacing());
    titles->addWidget(title_);
    meta_ = plainLabel(Theme::font(10), Theme::muted(), header);
    meta_->setObjectName(QStringLiteral("lecture-meta"));
    titles->addWidget(meta_);
    top->addLayout(titles, 1);
    top->addSpacing(4);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(18);
    menuButton_ = new QToolButton(header);
    menuButton_->setObjectName(QStringLiteral("lecture-menu"));
    menuButton_->setFixedSize(34, 34);
    menuButton_->setAutoRaise(true);
    menuButton_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("ellipsis"), Theme::muted(), 14, devicePixelRatioF())));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    menuButton_->setAccessibleDescription(text("ui.17d95580fa1504c7"));
    quickHelp(menuButton_, text("ui.17d95580fa1504c7"));
    menu_ = new QMenu(menuButton_);
    auto item = [this](const char* key, const char* symbol) {
        QAction* action =
            menu_->addAction(QIcon(SymbolSet::pixmap(QString::fromLatin1(symbol), Theme::ink(), 16)), text(key));
        action->setProperty("textKey", QString::fromLatin1(key));
        return action;
    };
    connect(item("ui.0d0cbac2eee54113", "pencil"), &QAction::triggered, this, [this] {
        if (model_) model_->rename();
    });
    connect(item("ui.2038fcf0919d05d8", "doc.on.doc"), &QAction::triggered, this, [this] {
        if (model_) model_->copyNotes();
    });
    deleteAction_ = item("ui.dd3ed9b3d3ee71ec", "trash");
    deleteAction_->setProperty("destructive", true);
    connect(deleteAction_, &QAction::triggered, this, [this] {
        const std::optional<Lecture> lecture = model_ ? model_->selected() : std::nullopt;
        if (lecture) requestDeletion_({lecture->id});
    });
    menuButton_->setMenu(menu_);
    actions->addWidget(menuButton_);
    auto* exportButton = new SecondaryButton(text("ui.76420433f22d1c80"), header);
    exportButton->setObjectName(QStringLiteral("lecture-export"));
    exportButton->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("square.and.arrow.up"), Theme::ink(), 14)));
    connect(exportButton, &QPushButton::clicked, this, [this] {
        if (model_) model_->exportNotes();
    });
    export_ = exportButton;
    actions->addWidget(export_);
    top->addLayout(actions);
    top->setAlignment(actions, Qt::AlignTop);
    column->addLayout(top);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(22);
    auto* transcriptTab = new TabButton(QStringLiteral("text.alignleft"), header);
    transcriptTab->setObjectName(QStringLiteral("tab-transcript"));
    transcriptTab->setText(text("ui.f6fc8322cf7e1667"));
    connect(transcriptTab, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->setSummaryTab(false);
        render();
    });
    transcriptTab_ = transcriptTab;
    auto* summaryTab = new TabButton(QStringLiteral("sparkles"), header);
    summaryTab->setObjectName(QStringLiteral("tab-summary"));
    summaryTab->setText(text("ui.01257d6a7dc64379"));
    connect(summaryTab, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->setSummaryTab(true);
        render();
    });
    summaryTab_ = summaryTab;
    tabs->addWidget(transcriptTab_);
    tabs->addWidget(summaryTab_);
    tabs->addStretch(1);
    demoNote_ = plainLabel(Theme::font(9), Theme::muted(), header);
    demoNote_->setObjectName(QStringLiteral("demo-note"));
    setKeyText(demoNote_, QStringLiteral("ui.a559fe194b6ba2ba"));
    tabs->addWidget(demoNote_);
    column->addLayout(tabs);
    return header;
}

QWidget* LectureDetailPane::audioNote() const {
    return audioNote_;
}

LectureDetailPane::Content LectureDetailPane::content() const {
    return Content(content_->currentIndex());
}

bool LectureDetailPane::following() const {
    return follow_->state() == QAbstractAnimation::Running;
}

void LectureDetailPane::render() {
    if (!model_) return;
    const std::optional<Lecture> lecture = model_->selected();
    if (!lecture) return;
    title_->setText(lecture->title);
    meta_->setText(lectureLanguageTitle(lecture->sourceLanguage) + QStringLiteral(" \u2192 ") +
                   lectureLanguageTitle(lecture->targetLanguage) + QStringLiteral(" \u00B7 ") +
                   NoteExporter::timecode(lecture->recordedDuration) + QStringLiteral(" \u00B7 ") +
                   L10n::uiFormatted(lecture->createdAt.toDateTime(), UiDateStyle::abbreviated,
                                     UiTimeStyle::shortened));
    deleteAction_->setEnabled(!model_->deleting() && !model_->captureBusy() && model_->pendingCount() == 0 &&
                              !model_->storageError());
    const bool summaryOn = model_->summaryTab();
    // Looked up on every render so that they follow the interface language.
    for (QAction* action : menu_->actions()) {
        const QString key = action->property("textKey").toString();
        if (!key.isEmpty()) action->setText(L10n::t(key));
    }
    menuButton_->setAccessibleDescription(text("ui.17d95580fa1504c7"));
    quickHelp(menuButton_, text("ui.17d95580fa1504c7"));
    export_->setText(text("ui.76420433f22d1c80"));
    transcriptTab_->setText(text("ui.f6fc8322cf7e1667"));
    summaryTab_->setText(text("ui.01257d6a7dc64379"));
    transcriptTab_->setChecked(!summaryOn);
    summaryTab_->setChecked(summaryOn);
    demoNote_->setVisible(lecture->isDemo);

    const bool recordings = !model_->availableRecordings().isEmpty();
    const bool segmentAudio = model_->lectureCounts(lecture->id).segmentAudio > 0;
    player_->setVisible(recordings);
    audioNote_->setVisible(!recordings && segmentAudio);

    const bool important = model_->page() == AppPage::important;
    empty_->setSymbol(important ? QStringLiteral("star") : QStringLiteral("text.bubble"));
    empty_->setTexts(text(model_->search().isEmpty() ? "ui.4b7e50849a7599da" : "ui.e455f075d92550f0"),
                     text(important ? "ui.5ae35c14ab4e40d1" : "ui.c5ce1e27a1bf21b5"));
    summary_->setLecture(*lecture);
    renderTranscript();
}

void LectureDetailPane::renderTranscript() {
    // The records are read again only after a change that can alter them: a render for playback or the
    // tab alone costs nothing per record.
    bool idsChanged = false;
    if (recordsStale_ || !changedRecords_.isEmpty()) {
        const std::vector<Transcript>& records = model_->visibleRecords();
        std::vector<QUuid> ids;
        ids.reserve(records.size());
        for (const Transcript& record : records) ids.push_back(record.id);
        idsChanged = ids != shownIDs_;
        shownIDs_ = std::move(ids);
        rows_->records = records;
        if (recordsStale_ || idsChanged) {
            // Records change in place too (a translation arrives); the list refills its live rows.
            transcript_->reload();
        } else {
            // Only records changed in place, each keeping its row: those rows alone are filled again.
            for (const QUuid& id : std::as_const(changedRecords_)) transcript_->reloadRow(id);
        }
        recordsStale_ = false;
        changedRecords_.clear();
    }
    Content shown = Content::empty;
    if (model_->summaryTab()) {
        shown = Content::summary;
    } else if (!rows_->records.empty()) {
        shown = Content::transcript;
    }
    content_->setCurrentIndex(int(shown));

    const bool listShown = shown == Content::transcript && lastContent_ != int(Content::transcript);
    const bool playingChanged = model_->playingID() != lastPlaying_;
    const bool followTurnedOn = model_->playbackFollow() && !lastFollow_;
    lastPlaying_ = model_->playingID();
    lastFollow_ = model_->playbackFollow();
    lastContent_ = int(shown);
    if (shown == Content::transcript && (listShown || playingChanged || followTurnedOn || idsChanged)) followPlayback();
}

void LectureDetailPane::followPlayback() {
    if (!model_->playbackFollow() || !model_->playingID()) return;
    const QUuid id = *model_->playingID();
    if (!transcript_->contains(id)) return;
    QScrollBar* bar = transcript_->verticalScrollBar();
    const int from = bar->value();
    follow_->stop();
    transcript_->layoutNow();
    if (!transcript_->scrollToId(id)) return;
    if (ReduceMotion::shared().reduce()) return;
    const int to = bar->value();
    if (to == from) return;
    bar->setValue(from);
    follow_->setStartValue(from);
    follow_->setEndValue(to);
    follow_->start();
}
