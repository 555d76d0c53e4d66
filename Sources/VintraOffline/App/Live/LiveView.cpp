#include "App/Live/LiveView.h"

#include "App/Live/CaptureControls.h"
#include "App/Live/CourseCard.h"
#include "App/Live/CurrentUtteranceView.h"
#include "App/Live/DurationLabel.h"
#include "App/Live/LivePagePresenter.h"
#include "App/Live/LiveTranscriptPanel.h"
#include "App/Live/OfflineHardwareNotice.h"
#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "ViewKit/CardFrame.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/ReduceMotion.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

constexpr int kFocusMilliseconds = 200;

QString t(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// The set-up banner's ground: a soft gradient in a rounded rectangle with a faint accent outline.
class BannerFrame final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient gradient(shape.topLeft(), shape.topRight());
        gradient.setColorAt(0, Theme::soft());
        gradient.setColorAt(1, QColor::fromRgbF(0.95f, 0.96f, 1.0f));
        painter.setBrush(gradient);
        painter.setPen(QPen(Theme::withOpacity(Theme::accent(), 0.1), 1));
        painter.drawRoundedRect(shape, 14, 14);
    }
};

// A symbol centred on a rounded tile.
class SymbolTile final : public QWidget {
  public:
    SymbolTile(const QString& symbol, int side, int symbolSize, int radius, QColor fill, QWidget* parent)
        : QWidget(parent), symbol_(symbol), symbolSize_(symbolSize), radius_(radius), fill_(fill) {
        setFixedSize(side, side);
        setProperty("symbol", symbol);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_);
        painter.drawRoundedRect(rect(), radius_, radius_);
        const int offset = (width() - symbolSize_) / 2;
        painter.drawPixmap(offset, offset,
                           SymbolSet::pixmap(symbol_, Theme::accent(), symbolSize_, devicePixelRatioF()));
    }

  private:
    QString symbol_;
    int symbolSize_;
    int radius_;
    QColor fill_;
};

// The summary card of the companion: soft ground with rounded corners.
class SoftCard final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withOpacity(Theme::soft(), 0.6));
        painter.drawRoundedRect(rect(), 15, 15);
    }
};

// The transcript panel and the companion side by side, in the widths liveSplitWidths gives.
class SplitArea final : public QWidget {
  public:
    SplitArea(QWidget* panel, QWidget* companion, QWidget* parent)
        : QWidget(parent), panel_(panel), companion_(companion) {
        panel->setParent(this);
        companion->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void relayout() {
        const LiveSplitWidths widths = liveSplitWidths(width(), !companion_->isHidden());
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int companionX = widths.panel + kLiveSplitSpacing;
        panel_->setGeometry(rtl ? width() - widths.panel : 0, 0, widths.panel, height());
        companion_->setGeometry(rtl ? width() - companionX - widths.companion : companionX, 0,
                                widths.companion, height());
    }
    QSize sizeHint() const override { return {600, 400}; }
    QSize minimumSizeHint() const override { return {0, 200}; }

  protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }

  private:
    QWidget* panel_;
    QWidget* companion_;
};

// The page's content in its scroll area: it asks for no more height than its rows need at least, so the
// page scrolls only when the window is too short for that and otherwise fills the window exactly.
class PageContent final : public QWidget {
  public:
    using QWidget::QWidget;
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalMinimumHeightForWidth(width) : QWidget::heightForWidth(width);
    }
};

QWidget* metricTile(QLabel** value, const QString& titleKey, QWidget* parent) {
    auto* tile = new QWidget(parent);
    auto* stack = new QVBoxLayout(tile);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    *value = plainLabel(25, QFont::Medium, Theme::ink(), tile);
    stack->addWidget(*value);
    auto* title = plainLabel(9, QFont::Normal, Theme::muted(), tile);
    setKeyText(title, titleKey);
    stack->addWidget(title);
    return tile;
}

}  // namespace

LiveView::LiveView(AppModel* model, QWidget* parent)
    : QWidget(parent), model_(model), pass_(this, [this] { sync(); }) {
    setObjectName(QStringLiteral("live-page"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* content = new PageContent(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(27, 23, 27, 19);
    column->setSpacing(18);
    column->addWidget(buildIntroduction());
    hardware_ = new OfflineHardwareNotice(model->commerce(), content);
    column->addWidget(hardware_);
    column->addWidget(buildSetupBanner());

    area_ = new QStackedWidget(content);
    lecture_ = new QWidget(area_);
    auto* lectureColumn = new QVBoxLayout(lecture_);
    lectureColumn->setContentsMargins(0, 0, 0, 0);
    lectureColumn->setSpacing(18);
    cardFrame_ = new CardFrame(19, lecture_);
    card_ = new CourseCard(model);
    cardFrame_->setContent(card_);
    lectureColumn->addWidget(cardFrame_);
    panel_ = new LiveTranscriptPanel(model);
    companionScroll_ = new QScrollArea;
    companionScroll_->setObjectName(QStringLiteral("study-companion.scroll"));
    companionScroll_->setFrameShape(QFrame::NoFrame);
    companionScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    companionScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    companionScroll_->setWidgetResizable(true);
    companionScroll_->viewport()->setAutoFillBackground(false);
    companionScroll_->setWidget(buildCompanion());
    split_ = new SplitArea(panel_, companionScroll_, lecture_);
    lectureColumn->addWidget(split_, 1);
    area_->addWidget(lecture_);
    area_->addWidget(buildNoLecture());
    column->addWidget(area_, 1);
    // At the window's minimum size the cards keep their whole height and the page scrolls instead.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("live.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    controls_ = new CaptureControls(model, this);
    page->addWidget(controls_);

    focusAnimation_ = new QVariantAnimation(this);
    focusAnimation_->setDuration(kFocusMilliseconds);
    focusAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(focusAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& height) { introduction_->setMaximumHeight(height.toInt()); });
    connect(focusAnimation_, &QVariantAnimation::finished, this, [this] {
        const bool hidden = focused_.value_or(false);
        introduction_->setVisible(!hidden);
        introduction_->setMaximumHeight(QWIDGETSIZE_MAX);
    });

    const auto watch = [this](auto signal) {
        connect(model_.data(), signal, this, [this] { pass_.request(); });
    };
    for (auto signal :
         {&AppModel::libraryChanged, &AppModel::listeningChanged, &AppModel::demonstratingChanged,
          &AppModel::focusClassroomChanged, &AppModel::engineReadyChanged, &AppModel::connectingChanged}) {
        watch(signal);
    }
    // A record of the selected lecture changed in place: only its counts can differ.
    connect(model_.data(), &AppModel::recordChanged, this, [this](const QUuid& lectureID) {
        if (model_ && model_->library().selectedID == lectureID) syncCounts();
    });
    // A new interface language: every text again, then the views' own decisions.
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        retextTree(this);
        spaceTagline();
        card_->sync();
        panel_->sync();
        panel_->currentUtterance()->sync();
        controls_->sync();
        hardware_->sync();
        sync();
    });
    if (CommercePort* commerce = model->commerce()) {
        connect(commerce, &CommercePort::downloadingChanged, this, [this] { pass_.request(); });
    }
    sync();
}

QWidget* LiveView::buildIntroduction() {
    introduction_ = new QWidget(this);
    introduction_->setObjectName(QStringLiteral("live.introduction"));
    auto* row = new QHBoxLayout(introduction_);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(7);
    tagline_ = plainLabel(9, QFont::DemiBold, Theme::withOpacity(Theme::accent(), 0.7), introduction_);
    tagline_->setObjectName(QStringLiteral("live.tagline"));
    setKeyText(tagline_, QStringLiteral("ui.tagline"));
    spaceTagline();
    texts->addWidget(tagline_);
    auto* title =
        keyLabel(QStringLiteral("ui.8529b33352ad76ca"), 24, QFont::DemiBold, Theme::ink(), introduction_);
    texts->addWidget(title);
    auto* subtitle =
        keyLabel(QStringLiteral("ui.98f0afc4dffcc31d"), 11, QFont::Normal, Theme::muted(), introduction_);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    demo_ = new QPushButton(introduction_);
    demo_->setObjectName(QStringLiteral("live.demo"));
    demo_->setFlat(true);
    demo_->setCursor(Qt::PointingHandCursor);
    demo_->setFont(Theme::font(11));
    demo_->setStyleSheet(QStringLiteral("QPushButton{border:none;color:%1;}").arg(Theme::accent().name()));
    connect(demo_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        const std::optional<Lecture> selected = model_->selected();
        if (demoButtonState(model_->demonstrating(), selected && selected->isDemo).togglesDemo) {
            model_->toggleDemoCaptions();
        } else {
            model_->addDemo();
        }
    });
    row->addWidget(demo_);
    return introduction_;
}

void LiveView::spaceTagline() {
    // Spread letters come apart in a script whose letters join, so such a text keeps its natural spacing.
    const QString text = tagline_->text();
    const bool joined = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.script() == QChar::Script_Arabic || c.script() == QChar::Script_Syriac;
    });
    QFont font = tagline_->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, joined ? 0 : 2);
    tagline_->setFont(font);
}

QWidget* LiveView::buildSetupBanner() {
    banner_ = new BannerFrame(this);
    banner_->setObjectName(QStringLiteral("live.setup-banner"));
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(14);
    row->addWidget(
        new SymbolTile(QStringLiteral("sparkles"), 45, 23, 13, QColor(255, 255, 255, 204), banner_));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    bannerTitle_ = plainLabel(13, QFont::DemiBold, Theme::ink(), banner_);
    bannerTitle_->setObjectName(QStringLiteral("live.setup-banner.title"));
    texts->addWidget(bannerTitle_);
    auto* subtitle =
        keyLabel(QStringLiteral("ui.b064b83ef438270b"), 10, QFont::Normal, Theme::muted(), banner_);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    bannerBusy_ = busyBar(QSize(28, 6), banner_);
    row->addWidget(bannerBusy_);
    bannerButton_ = new PrimaryButton(QString(), true, banner_);
    bannerButton_->setObjectName(QStringLiteral("live.setup-banner.button"));
    connect(bannerButton_, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        model_->setAccountTab(1);
        model_->setShowAccount(true);
    });
    row->addWidget(bannerButton_);
    return banner_;
}

QWidget* LiveView::buildNoLecture() {
    noLecture_ = new QWidget(area_);
    noLecture_->setObjectName(QStringLiteral("live.no-lecture"));
    auto* column = new QVBoxLayout(noLecture_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* empty = new EmptyState(QStringLiteral("books.vertical"), t("ui.b45945101058e1eb"),
                                 t("ui.68311b26bebc2c57"), noLecture_);
    empty->setProperty("textKey", QStringLiteral("ui.b45945101058e1eb"));
    empty->setProperty("detailKey", QStringLiteral("ui.68311b26bebc2c57"));
    column->addWidget(empty, 1);
    auto* create = new PrimaryButton(t("ui.a79c02ad3b8027b6"), false, noLecture_);
    create->setObjectName(QStringLiteral("live.new-lecture"));
    create->setProperty("textKey", QStringLiteral("ui.a79c02ad3b8027b6"));
    connect(create, &QPushButton::clicked, this, [this] {
        if (model_) model_->newLecture();
    });
    column->addWidget(create, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return noLecture_;
}

QWidget* LiveView::buildCompanion() {
    companion_ = new QWidget;
    companion_->setObjectName(QStringLiteral("study-companion"));
    auto* column = new QVBoxLayout(companion_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(17);

    auto* progress = new CardFrame(17, companion_);
    auto* progressContent = new QWidget;
    auto* progressColumn = new QVBoxLayout(progressContent);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(17);
    auto* heading = new QHBoxLayout;
    auto* headingText =
        keyLabel(QStringLiteral("ui.e63ca9f4f1a55b11"), 12, QFont::DemiBold, Theme::ink(), progressContent);
    heading->addWidget(headingText);
    heading->addStretch(1);
    heading->addWidget(symbolLabel(QStringLiteral("chart.bar.xaxis"), Theme::muted(), 12, progressContent));
    progressColumn->addLayout(heading);
    auto* metrics = new QHBoxLayout;
    metrics->addWidget(metricTile(&completed_, QStringLiteral("ui.f6fc8322cf7e1667"), progressContent));
    completed_->setObjectName(QStringLiteral("study-companion.completed"));
    metrics->addStretch(1);
    auto* rule = ruleWidget(Qt::Vertical, progressContent, Theme::line());
    rule->setFixedHeight(30);
    metrics->addWidget(rule);
    metrics->addStretch(1);
    metrics->addWidget(metricTile(&important_, QStringLiteral("ui.7fc80f3beec9ed92"), progressContent));
    important_->setObjectName(QStringLiteral("study-companion.important"));
    progressColumn->addLayout(metrics);
    progressColumn->addWidget(ruleWidget(Qt::Horizontal, progressContent, Theme::line()));
    progressColumn->addWidget(new DurationLabel(model_, progressContent));
    progress->setContent(progressContent);
    column->addWidget(progress);

    auto* summary = new SoftCard(companion_);
    auto* summaryColumn = new QVBoxLayout(summary);
    summaryColumn->setContentsMargins(18, 18, 18, 18);
    summaryColumn->setSpacing(12);
    summaryColumn->addWidget(symbolLabel(QStringLiteral("sparkle"), Theme::accent(), 19, summary));
    auto* summaryTitle =
        keyLabel(QStringLiteral("ui.d56b0b4c91a10290"), 12, QFont::DemiBold, Theme::ink(), summary);
    summaryColumn->addWidget(summaryTitle);
    auto* summaryText =
        keyLabel(QStringLiteral("ui.ed52cd38c9dbf625"), 10, QFont::Normal, Theme::muted(), summary);
    summaryText->setWordWrap(true);
    summaryColumn->addWidget(summaryText);
    auto* link = new QPushButton(summary);
    link->setObjectName(QStringLiteral("study-companion.summary-link"));
    link->setProperty("textKey", QStringLiteral("ui.a55b6d7df9e020b6"));
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("QPushButton{border:none;padding:0;}"));
    auto* linkRow = new QHBoxLayout(link);
    linkRow->setContentsMargins(0, 0, 0, 0);
    auto* linkText =
        keyLabel(QStringLiteral("ui.a55b6d7df9e020b6"), 10, QFont::DemiBold, Theme::accent(), link);
    linkText->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(linkText);
    linkRow->addStretch(1);
    auto* arrow = symbolLabel(QStringLiteral("arrow.up.right"), Theme::accent(), 10, link);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    linkRow->addWidget(arrow);
    link->setMinimumHeight(linkText->sizeHint().height());
    connect(link, &QPushButton::clicked, this, [this] {
        if (!model_) return;
        model_->navigate(AppPage::library);
        model_->setSummaryTab(true);
    });
    summaryColumn->addSpacing(5);
    summaryColumn->addWidget(link);
    column->addWidget(summary);
    column->addStretch(1);
    return companion_;
}

void LiveView::sync() {
    if (!model_) return;
    const std::optional<Lecture> selected = model_->selected();
    const LivePageForm form =
        livePageForm(model_->listening(), model_->demonstrating(), model_->focusClassroom());
    syncFocus(form.focused);

    const DemoButtonState demo = demoButtonState(model_->demonstrating(), selected && selected->isDemo);
    demo_->setProperty("textKey", demo.textKey);
    demo_->setProperty("symbol", demo.symbol);
    demo_->setText(L10n::t(demo.textKey));
    demo_->setIcon(QIcon(SymbolSet::pixmap(demo.symbol, Theme::accent(), 13, 2)));

    const quint64 memory = model_->commerce() ? model_->commerce()->physicalMemory() : 0;
    const LiveNoticeSlot slot = liveNoticeSlot(memory, model_->engineReady(), model_->demonstrating());
    hardware_->setVisible(slot == LiveNoticeSlot::hardwareNotice);
    banner_->setVisible(slot == LiveNoticeSlot::setupBanner);
    const bool downloading = model_->commerce() && model_->commerce()->downloading();
    const SetupBannerTexts texts = setupBannerTexts(model_->connecting(), downloading);
    setKeyText(bannerTitle_, texts.titleKey);
    bannerBusy_->setVisible(texts.showsProgress);
    bannerButton_->setProperty("textKey", texts.buttonKey);
    bannerButton_->setText(L10n::t(texts.buttonKey));

    area_->setCurrentWidget(selected ? lecture_ : noLecture_);
    // Only the shown page's height counts towards the page's minimum, so a hidden page cannot make it scroll.
    for (QWidget* shown : {lecture_, noLecture_}) {
        const bool current = shown == area_->currentWidget();
        shown->setSizePolicy(QSizePolicy::Preferred, current ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    const int margin = form.focused ? 15 : 19;
    cardFrame_->layout()->setContentsMargins(margin, margin, margin, margin);
    companionScroll_->setVisible(form.showsCompanion);
    static_cast<SplitArea*>(split_)->relayout();
    syncCounts();
}

void LiveView::syncCounts() {
    const Lecture* selected = model_->libraryState().selectedLecture();
    const LibraryCounts::Counts counts = selected ? model_->lectureCounts(selected->id) : LibraryCounts::Counts{};
    completed_->setText(QString::number(counts.completed));
    important_->setText(QString::number(counts.important));
}

void LiveView::syncFocus(bool focused) {
    if (focused_ == focused) return;
    const bool first = !focused_.has_value();
    focused_ = focused;
    focusAnimation_->stop();
    if (first || ReduceMotion::shared().reduce() || !isVisible()) {
        introduction_->setVisible(!focused);
        introduction_->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The introduction folds away (or opens) over 0.2 s; it is hidden once folded.
    const int full = introduction_->sizeHint().height();
    introduction_->setVisible(true);
    focusAnimation_->setStartValue(focused ? full : 0);
    focusAnimation_->setEndValue(focused ? 0 : full);
    focusAnimation_->start();
}
