#include "App/Summary/SummaryView.h"

#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "Summaries/SummaryCoordinator.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/RoundedPanel.h"
#include "ViewKit/SymbolLabel.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/ModelHardwareRequirements.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

QLabel* plainLabel(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = ::plainLabel(font, colour, parent);
    label->setText(content);
    return label;
}

// A wrapped text of the summary that the user can select and copy.
QLabel* selectableText(const QString& content, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(content, font, colour, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QFont numberFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::Medium);
    return font;
}

// Key points, action items, open questions: a titled list whose rows are numbered "01", "02", ...
QWidget* numberedSection(const char* titleKey, const QString& symbol, const QStringList& items, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QString::fromLatin1(titleKey));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(15);
    column->addWidget(new SymbolLabel(symbol, text(titleKey), Theme::font(14, QFont::DemiBold), Theme::ink(), section));
    for (int i = 0; i < items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(11);
        QLabel* number = plainLabel(QString::asprintf("%02d", i + 1), numberFont(), Theme::accent(), section);
        number->setObjectName(QStringLiteral("itemNumber"));
        number->setContentsMargins(0, 4, 0, 0);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(selectableText(items[i], Theme::font(12), Theme::ink(), section), 1, Qt::AlignTop);
        column->addLayout(row);
    }
    return section;
}

QWidget* termsSection(const QList<SummaryContent::Term>& terms, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("ui.cdacd0b5b62a98d9"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new SymbolLabel(QStringLiteral("character.book.closed"), text("ui.cdacd0b5b62a98d9"),
                                      Theme::font(14, QFont::DemiBold), Theme::ink(), section));
    for (const SummaryContent::Term& term : terms) {
        auto* card = new RoundedPanel(Theme::background(), 10, section);
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(15, 15, 15, 15);
        inner->setSpacing(7);
        inner->addWidget(selectableText(term.term, Theme::font(12, QFont::DemiBold), Theme::accent(), card));
        inner->addWidget(selectableText(term.definition, Theme::font(12), Theme::muted(), card));
        column->addWidget(card);
    }
    return section;
}

}  // namespace

SummaryView::SummaryView(AppModel* model, const Lecture& lecture, QWidget* parent)
    : QWidget(parent), model_(model), jobs_(dynamic_cast<SummaryCoordinator*>(model->summaryJobs())),
      lecture_(lecture) {
    setObjectName(QStringLiteral("summary-view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    pages_->addWidget(buildJobPage());
    pages_->addWidget(buildSummaryPage());
    pages_->addWidget(buildEmptyPage());
    layout->addWidget(pages_);

    if (jobs_) {
        connect(jobs_, &SummaryCoordinator::orderChanged, this, &SummaryView::render);
        connect(jobs_, &SummaryCoordinator::statesChanged, this, &SummaryView::render);
    }
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        cancel_->setText(text("ui.ea6aa5fbc2d9908e"));
        jobDetail_->setText(text("summary.background"));
        empty_->setTexts(text("ui.bf79acaf4c42e051"), text("ui.48589bb45e60312c"));
        generate_->setText(text("ui.50eb84b74857ca81"));
        render();
    });
    render();
}

QWidget* SummaryView::buildJobPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(18);
    column->addStretch(1);
    auto* progress = new QProgressBar(page);
    progress->setRange(0, 0);  // indeterminate
    progress->setObjectName(QStringLiteral("summary-progress"));
    progress->setTextVisible(false);
    progress->setFixedSize(220, 6);
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, Theme::accent());
    progress->setPalette(palette);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    jobMessage_ = plainLabel(QString(), Theme::font(16, QFont::Medium), Theme::ink(), page);
    jobMessage_->setAlignment(Qt::AlignHCenter);
    column->addWidget(jobMessage_, 0, Qt::AlignHCenter);
    jobDetail_ = plainLabel(text("summary.background"), Theme::font(12), Theme::muted(), page);
    jobDetail_->setObjectName(QStringLiteral("summary-job-detail"));
    jobDetail_->setAlignment(Qt::AlignHCenter);
    jobDetail_->setWordWrap(true);
    jobDetail_->setMaximumWidth(420);
    // Centred between stretches rather than by the column's alignment, which would give the wrapped
    // text the height of its widest line and cut the lines below it.
    auto* detailRow = new QHBoxLayout;
    detailRow->addStretch(1);
    detailRow->addWidget(jobDetail_, 100);
    detailRow->addStretch(1);
    column->addLayout(detailRow);
    cancel_ = new SecondaryButton(text("ui.ea6aa5fbc2d9908e"), page);
    cancel_->setObjectName(QStringLiteral("summary-cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (model_) model_->cancelSummary();
    });
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* SummaryView::buildEmptyPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 65);
    column->setSpacing(0);
    empty_ = new EmptyState(QStringLiteral("sparkles"), text("ui.bf79acaf4c42e051"), text("ui.48589bb45e60312c"), page);
    column->addWidget(empty_, 1);
    generate_ = new PrimaryButton(text("ui.50eb84b74857ca81"), false, page);
    generate_->setObjectName(QStringLiteral("summary-generate"));
    generate_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("sparkles"), Qt::white, 14, devicePixelRatioF())));
    connect(generate_, &QPushButton::clicked, this, [this] {
        if (model_) model_->generateSummary();
    });
    column->addWidget(generate_, 0, Qt::AlignHCenter);
    return page;
}

QWidget* SummaryView::buildSummaryPage() {
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // On the library's white card.
    QPalette palette = scroll_->viewport()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    scroll_->viewport()->setPalette(palette);
    scroll_->viewport()->setAutoFillBackground(true);
    return scroll_;
}

void SummaryView::setLecture(const Lecture& lecture) {
    if (lecture.id != lecture_.id) showSource_ = false;
    lecture_ = lecture;
    render();
}

void SummaryView::setShowSource(bool value) {
    if (value == showSource_) return;
    showSource_ = value;
    render();
}

bool SummaryView::queued() const {
    return jobs_ && jobs_->isQueued(lecture_.id);
}

bool SummaryView::hasMemory() const {
    const CommercePort* commerce = model_ ? model_->commerce() : nullptr;
    return commerce && commerce->physicalMemory() >= ModelHardwareRequirements::minimumMemoryBytes;
}

SummaryView::Shown SummaryView::shown() const {
    if (queued() && jobs_->state(lecture_.id)) return Shown::job;
    if (lecture_.summary) return Shown::summary;
    return Shown::empty;
}

void SummaryView::render() {
    if (!model_) return;
    const Shown which = shown();
    pages_->setCurrentIndex(int(which));
    if (which == Shown::job) jobMessage_->setText(jobs_->state(lecture_.id)->message());
    if (which == Shown::summary) renderSummary();
    // Both buttons follow the queue even while hidden, so neither shows a stale state when it comes back.
    if (generateAgain_) generateAgain_->setEnabled(hasMemory() && !queued());
    generate_->setEnabled(hasMemory() && !lecture_.completed().isEmpty() && !queued());
}

void SummaryView::renderSummary() {
    const Built wanted{lecture_.summary, showSource_,
                       lecture_.summary && lecture_.summary->sourceFingerprint != lecture_.fingerprint(),
                       lecture_.sourceLanguage, lecture_.targetLanguage, L10n::language()};
    if (built_ == wanted) return;
    built_ = wanted;
    const LectureSummary& summary = *lecture_.summary;
    const SummaryContent& shownContent = showSource_ ? summary.source : summary.translation;

    // The scroll area deletes the previous content with its children.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("summary-content"));
    content_->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(25, 25, 25, 25);
    column->setSpacing(24);

    auto* header = new QWidget(content_);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SymbolLabel(QStringLiteral("checkmark.seal"), L10n::t(QStringLiteral("ui.5310f509575ebbc2"), summary.sourceCount),
                                         Theme::font(10), Theme::mint(), header));
    headerRow->addStretch(1);
    languageSwitch_ = nullptr;
    if (lecture_.sourceLanguage != lecture_.targetLanguage) {
        languageSwitch_ = new QWidget(header);
        languageSwitch_->setObjectName(QStringLiteral("summary-language"));
        languageSwitch_->setAccessibleName(text("ui.5763f6013f4d9fe9"));
        languageSwitch_->setFixedWidth(150);
        auto* segments = new QHBoxLayout(languageSwitch_);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        auto* group = new QButtonGroup(languageSwitch_);
        group->setExclusive(true);
        targetChoice_ = new QToolButton(languageSwitch_);
        targetChoice_->setText(lectureLanguageTitle(lecture_.targetLanguage));
        sourceChoice_ = new QToolButton(languageSwitch_);
        sourceChoice_->setText(lectureLanguageTitle(lecture_.sourceLanguage));
        for (QToolButton* choice : {targetChoice_, sourceChoice_}) {
            choice->setCheckable(true);
            choice->setFont(Theme::font(11, QFont::Medium));
            choice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            group->addButton(choice);
            segments->addWidget(choice);
        }
        (showSource_ ? sourceChoice_ : targetChoice_)->setChecked(true);
        connect(sourceChoice_, &QToolButton::toggled, this, [this](bool on) {
            // Queued: the switch is rebuilt by the change it makes.
            QMetaObject::invokeMethod(this, [this, on] { setShowSource(on); }, Qt::QueuedConnection);
        });
        headerRow->addWidget(languageSwitch_);
    }
    column->addWidget(header);

    stale_ = nullptr;
    if (wanted.stale) {
        stale_ = new SymbolLabel(QStringLiteral("arrow.clockwise"), text("ui.d73e7285bcaeaab9"), Theme::font(11),
                                 QColor(255, 149, 0), content_);
        stale_->setObjectName(QStringLiteral("summary-stale"));
        column->addWidget(stale_);
    }

    auto* overview = new RoundedPanel(Theme::withOpacity(Theme::soft(), 0.65), 12, content_);
    overview->setObjectName(QStringLiteral("ui.b05abe602f959c9b"));
    auto* overviewColumn = new QVBoxLayout(overview);
    overviewColumn->setContentsMargins(20, 20, 20, 20);
    overviewColumn->setSpacing(12);
    overviewColumn->addWidget(new SymbolLabel(QStringLiteral("sparkles"), text("ui.b05abe602f959c9b"),
                                              Theme::font(14, QFont::DemiBold), Theme::accent(), overview));
    overviewColumn->addWidget(selectableText(shownContent.overview, Theme::font(13), Theme::ink(), overview));
    column->addWidget(overview);

    if (!shownContent.keyPoints.isEmpty())
        column->addWidget(numberedSection("ui.de981e0dfc57dd12", QStringLiteral("list.bullet.rectangle"),
                                          shownContent.keyPoints, content_));
    if (!shownContent.terms.isEmpty()) column->addWidget(termsSection(shownContent.terms, content_));
    if (!shownContent.actionItems.isEmpty())
        column->addWidget(numberedSection("ui.e03f3f9c0aa39224", QStringLiteral("checklist"),
                                          shownContent.actionItems, content_));
    if (!shownContent.openQuestions.isEmpty())
        column->addWidget(numberedSection("ui.a8ab98831f5c2323", QStringLiteral("questionmark.bubble"),
                                          shownContent.openQuestions, content_));
    column->addWidget(ruleWidget(Qt::Horizontal, content_, Theme::line()));

    auto* footer = new QWidget(content_);
    footer->setObjectName(QStringLiteral("summary-footer"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    const QString generated = L10n::uiFormatted(summary.generatedAt.toDateTime(), UiDateStyle::abbreviated,
                                                UiTimeStyle::shortened);
    footerRow->addWidget(plainLabel(L10n::t(QStringLiteral("ui.4cac3657fc72f164"), generated), Theme::font(9),
                                    Theme::muted(), footer));
    footerRow->addStretch(1);
    generateAgain_ = new SecondaryButton(text("ui.3221a042ea3677a8"), footer);
    generateAgain_->setObjectName(QStringLiteral("summary-generate-again"));
    connect(generateAgain_, &QPushButton::clicked, this, [this] {
        if (model_) model_->generateSummary();
    });
    footerRow->addWidget(generateAgain_);
    column->addWidget(footer);
    column->addStretch(1);
    scroll_->setWidget(content_);
}
