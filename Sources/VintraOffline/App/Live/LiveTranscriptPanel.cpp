#include "App/Live/LiveTranscriptPanel.h"

#include "App/Live/CurrentUtteranceView.h"
#include "App/Live/SavedStateView.h"
#include "App/Live/TranscriptRow.h"
#include "Model/AppModel.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/ReduceMotion.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/StoredTextShown.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kHeaderHeight = 51;
constexpr int kFooterHeight = 33;
constexpr int kRadius = 15;
constexpr int kJumpGap = 11;

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// The floating jump-to-latest button: an arrow and a text on a translucent capsule with a thin outline.
class JumpButton final : public QPushButton {
  public:
    explicit JumpButton(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("jump-to-latest"));
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::font(10, QFont::DemiBold));
        setProperty("symbol", QStringLiteral("arrow.down"));
        retext();
    }
    void retext() {
        setProperty("textKey", QStringLiteral("ui.5a59bb04ff3b8d14"));
        setText(t("ui.5a59bb04ff3b8d14"));
        resize(sizeHint());
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {14 + 12 + 5 + metrics.horizontalAdvance(text()) + 14, 10 + metrics.height() + 10};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Theme::line(), 1));
        painter.setBrush(QColor(255, 255, 255, 235));
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        const QPixmap arrow =
            SymbolSet::pixmap(QStringLiteral("arrow.down"), Theme::accent(), 12, devicePixelRatioF());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int arrowX = rtl ? width() - 14 - 12 : 14;
        painter.drawPixmap(arrowX, (height() - 12) / 2, arrow);
        painter.setPen(Theme::accent());
        const QRect textRect = rtl ? QRect(14, 0, width() - 14 - 12 - 5 - 14, height())
                                   : QRect(14 + 12 + 5, 0, width() - 14 - 12 - 5 - 14, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, text());
    }
};

}  // namespace

// The records of the selected lecture as the list's rows: compact transcript rows, filled again when the
// list recycles them.
class LiveTranscriptPanel::Rows final : public RecordListView::Source {
  public:
    explicit Rows(AppModel* model) : model_(model) {}
    QList<Transcript> records;

    int count() const override { return int(records.size()); }
    QUuid id(int index) const override { return records[index].id; }
    QWidget* createRow(QWidget* parent) override {
        return new TranscriptRow(Transcript{}, model_, true, parent);
    }
    void bindRow(QWidget* row, int index) override {
        static_cast<TranscriptRow*>(row)->setRecord(records[index]);
    }

  private:
    AppModel* model_;
};

LiveTranscriptPanel::LiveTranscriptPanel(AppModel* model, QWidget* parent)
    : QWidget(parent), model_(model), pass_(this, [this] { sync(); }), rows_(std::make_unique<Rows>(model)) {
    setObjectName(QStringLiteral("live-transcript"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(ruleWidget(Qt::Horizontal, this, Theme::line()));

    list_ = new RecordListView(this);
    list_->setObjectName(QStringLiteral("live-transcript.list"));
    list_->viewport()->setAutoFillBackground(false);
    empty_ = new EmptyState(QStringLiteral("waveform"), t("ui.28f9076ea0f30936"), t("ui.b7867278a2f1f573"));
    empty_->setObjectName(QStringLiteral("live-transcript.empty"));
    empty_->setProperty("textKey", QStringLiteral("ui.28f9076ea0f30936"));
    empty_->setProperty("detailKey", QStringLiteral("ui.b7867278a2f1f573"));
    empty_->setMinimumHeight(220);
    empty_->hide();
    list_->addLeadingItem(empty_);
    list_->setSource(rows_.get());
    utterance_ = new CurrentUtteranceView(model);
    list_->addTrailingItem(utterance_);
    auto* anchor = new QWidget;
    anchor->setObjectName(QStringLiteral("latest-caption"));
    anchor->setFixedHeight(1);
    list_->addTrailingItem(anchor);
    column->addWidget(list_, 1);
    column->addWidget(buildFooter());

    jump_ = new JumpButton(this);
    jump_->hide();
    connect(jump_, &QPushButton::clicked, this, [this] {
        if (model_) model_->setFollowLatest(true);
    });

    connect(list_, &RecordListView::scrollPhaseChanged, this, [this](RecordListView::ScrollPhase phase) {
        if (!model_) return;
        if (phase == RecordListView::ScrollPhase::interacting) {
            model_->setFollowLatest(false);
        } else if (list_->nearBottom()) {
            model_->setFollowLatest(true);
        }
    });

    const auto watch = [this](auto signal) {
        connect(model_.data(), signal, this, [this] { pass_.request(); });
    };
    for (auto signal :
         {&AppModel::libraryChanged, &AppModel::listeningChanged, &AppModel::demonstratingChanged,
          &AppModel::realtimeStatusChanged, &AppModel::realtimeNoticeChanged,
          &AppModel::subtitleVisibleChanged, &AppModel::followLatestChanged}) {
        watch(signal);
    }
    connect(model, &AppModel::recordChanged, this, &LiveTranscriptPanel::recordChanged);
    connect(&model->captions(), &LiveCaptions::changed, this, [this] { pass_.request(); });
    sync();
}

void LiveTranscriptPanel::recordChanged(const QUuid& lectureID, const QUuid& recordID) {
    if (!model_ || lectureID_ != lectureID) return;
    const Lecture* lecture = model_->libraryState().selectedLecture();
    if (!lecture || lecture->id != lectureID || lecture->records.size() != rows_->records.size()) {
        pass_.request();
        return;
    }
    // The rows take the model's records again (so the next pass finds them unchanged) and only the
    // changed record's row is filled and measured again.
    rows_->records = lecture->records;
    list_->reloadRow(recordID);
}

LiveTranscriptPanel::~LiveTranscriptPanel() {
    // The rows go before their source.
    delete list_;
}

QWidget* LiveTranscriptPanel::buildHeader() {
    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(19, 0, 19, 0);
    row->setSpacing(11);
    auto* heading = new SymbolText(QStringLiteral("text.bubble"), 12, QFont::DemiBold, Theme::ink(), header);
    heading->setKey(QStringLiteral("ui.3e28f626350a107e"));
    row->addWidget(heading);
    pill_ = new StatusPill(QString(), true, header);
    pill_->setObjectName(QStringLiteral("live-transcript.status"));
    row->addWidget(pill_);
    row->addStretch(1);
    subtitles_ =
        new IconButton(QStringLiteral("inset.filled.bottomright.rectangle"), QString(), false, header);
    subtitles_->setObjectName(QStringLiteral("live-transcript.subtitles"));
    connect(subtitles_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->toggleSubtitles();
    });
    row->addWidget(subtitles_);
    follow_ = new QCheckBox(t("ui.7ed767208b7c9d4f"), header);
    follow_->setObjectName(QStringLiteral("follow-latest"));
    follow_->setProperty("textKey", QStringLiteral("ui.7ed767208b7c9d4f"));
    follow_->setFont(Theme::font(10));
    setLabelColour(follow_, Theme::muted());
    connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setFollowLatest(on);
    });
    row->addWidget(follow_);
    return header;
}

QWidget* LiveTranscriptPanel::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setFixedHeight(kFooterHeight);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(19, 0, 19, 0);
    row->setSpacing(5);
    footerSymbol_ = symbolLabel(QStringLiteral("lock.shield"), Theme::muted(), 11, footer);
    row->addWidget(footerSymbol_);
    footerText_ = new ElidedLabel(footer);
    footerText_->setObjectName(QStringLiteral("live-transcript.footer"));
    footerText_->setFont(Theme::font(9));
    setLabelColour(footerText_, Theme::muted());
    row->addWidget(footerText_, 1);
    row->addSpacing(12);
    saved_ = new SavedStateView(model_, footer);
    row->addWidget(saved_);
    return footer;
}

void LiveTranscriptPanel::sync() {
    if (!model_) return;
    syncHeader();
    syncFooter();
    syncList();
}

void LiveTranscriptPanel::syncHeader() {
    const bool running = model_->listening() || model_->demonstrating();
    pill_->setVisible(running);
    if (model_->demonstrating()) {
        pill_->setProperty("textKey", QStringLiteral("ui.dbe5442e2406c79a"));
        pill_->setText(t("ui.dbe5442e2406c79a"));
    } else {
        // The status can carry an engine's error with its paths: redacted, then shown in the interface
        // language.
        pill_->setProperty("textKey", QVariant());
        pill_->setText(storedTextShown(model_->realtimeStatus()));
    }
    const bool shown = model_->subtitleVisible();
    subtitles_->setSelected(shown);
    subtitles_->setHelp(shown ? t("ui.a85547634ac4095c") : t("ui.da01436eb49ad44a"));
    subtitles_->setProperty(
        "textKey", shown ? QStringLiteral("ui.a85547634ac4095c") : QStringLiteral("ui.da01436eb49ad44a"));
    const QSignalBlocker blocker(follow_);
    follow_->setChecked(model_->followLatest());
    jump_->setVisible(!model_->followLatest());
    if (!jump_->isHidden()) {
        placeJumpButton();
        jump_->raise();
    }
}

void LiveTranscriptPanel::syncFooter() {
    const std::optional<QString>& notice = model_->realtimeNotice();
    if (notice) {
        const QString shown = storedTextShown(*notice);
        setSymbol(footerSymbol_, QStringLiteral("info.circle"), Theme::muted(), 11);
        footerText_->setProperty("textKey", QVariant());
        footerText_->setFullText(shown);
        quickHelp(footerText_, shown);
        footerText_->setAccessibleDescription(shown);
        return;
    }
    const QString key = model_->demonstrating() ? QStringLiteral("ui.d736ea57d64db017")
                                                : QStringLiteral("ui.5992c408b1f70dd7");
    setSymbol(footerSymbol_, QStringLiteral("lock.shield"), Theme::muted(), 11);
    footerText_->setProperty("textKey", key);
    footerText_->setFullText(L10n::t(key));
    quickHelp(footerText_, QString());
    footerText_->setAccessibleDescription(QString());
}

void LiveTranscriptPanel::syncList() {
    const std::optional<Lecture> selected = model_->selected();
    const bool running = model_->listening() || model_->demonstrating();
    empty_->setVisible(selected && selected->records.isEmpty() && !running);

    const QList<Transcript> records = selected ? selected->records : QList<Transcript>();
    if (records.constData() != rows_->records.constData() || records.size() != rows_->records.size()) {
        rows_->records = records;
        list_->reload();
    }

    const std::optional<int> count =
        selected ? std::optional<int>(int(selected->records.size())) : std::nullopt;
    const std::optional<QUuid> lectureID = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    const qint64 revision = model_->captions().revision();
    const bool following = model_->followLatest();
    if (synced_) {
        // Each trigger compares with what the last pass saw; none fires for the first value.
        if (count != recordCount_) scrollToLatest(true);
        if (revision != captionRevision_) scrollToLatest(false);
        if (following && !following_) scrollToLatest(true);
        if (lectureID != lectureID_) scrollToLatest(false);
    }
    synced_ = true;
    recordCount_ = count;
    lectureID_ = lectureID;
    captionRevision_ = revision;
    following_ = following;
}

void LiveTranscriptPanel::scrollToLatest(bool animated) {
    // The follow mode counts as it is now, not when the scroll runs.
    if (!model_ || !model_->followLatest()) return;
    QTimer::singleShot(0, this, [this, animated] {
        list_->layoutNow();
        list_->scrollToEnd(animated && !ReduceMotion::shared().reduce());
    });
}

void LiveTranscriptPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, kRadius, kRadius);
    painter.fillPath(shape, Qt::white);
    painter.save();
    painter.setClipPath(shape);
    painter.fillRect(QRectF(0, height() - 1 - kFooterHeight, width(), kFooterHeight + 1),
                     Theme::withOpacity(Theme::background(), 0.5));
    painter.restore();
    painter.setPen(QPen(Theme::line(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

void LiveTranscriptPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeJumpButton();
    // Another size moves the end (a narrower list has taller rows): the end of a capture brings the
    // companion column back, and a following list must stay at the newest record.
    scrollToLatest(false);
}

void LiveTranscriptPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeJumpButton();
    if (shownOnce_) return;
    shownOnce_ = true;
    scrollToLatest(false);
}

void LiveTranscriptPanel::placeJumpButton() {
    const QSize size = jump_->sizeHint();
    const QRect area = list_->geometry();
    jump_->setGeometry(area.center().x() - size.width() / 2, area.bottom() + 1 - kJumpGap - size.height(),
                       size.width(), size.height());
}
