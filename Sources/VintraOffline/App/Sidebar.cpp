#include "App/Sidebar.h"

#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "Model/AppPage.h"
#include "ViewKit/BrandMark.h"
#include "ViewKit/QuickHelp.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The shared plain label, under the rows' clicks.
QLabel* keyedLabel(const QString& key, const QString& content, double size, QFont::Weight weight,
                   const QColor& colour, QWidget* parent) {
    QLabel* label = plainLabel(size, weight, colour, parent);
    label->setText(content);
    if (!key.isEmpty()) label->setProperty("textKey", key);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QLabel* catalogueLabel(const char* key, double size, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    const QString k = QString::fromLatin1(key);
    return keyedLabel(k, L10n::t(k), size, weight, colour, parent);
}

// The shared symbol image, under the rows' clicks.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& colour, QWidget* parent) {
    QLabel* label = ::symbolLabel(symbol, colour, size, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

constexpr AppPage kPages[] = {AppPage::live, AppPage::library, AppPage::important};
constexpr const char* kPageSymbols[] = {"waveform", "books.vertical", "star"};
constexpr const char* kPageNames[] = {"live", "library", "important"};

// The month and day in the interface language, local time: the sidebar shows no year and no time.
QString monthAndDay(const Instant& instant) {
    const QDateTime date = instant.toDateTime();
    if (!date.isValid()) return {};
    return L10n::monthDay(date);
}

}  // namespace

SidebarButton::SidebarButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SidebarButton::setCurrent(bool current) {
    if (current_ == current) return;
    current_ = current;
    update();
}

QSize SidebarButton::sizeHint() const {
    return layout() != nullptr ? layout()->sizeHint() : QSize(0, 0);
}

void SidebarButton::paintEvent(QPaintEvent*) {
    if (!current_ && !hasFocus()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    if (current_) painter.fillPath(plate, Theme::soft());
    if (hasFocus()) painter.strokePath(plate, QPen(Theme::withOpacity(Theme::accent(), 0.4), 1));
}

Sidebar::Sidebar(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::withOpacity(Qt::white, 0.8));
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* brand = new QHBoxLayout;
    brand->setContentsMargins(21, 49, 21, 28);
    brand->setSpacing(10);
    brand->addWidget(new BrandMark(36, this));
    auto* brandText = new QVBoxLayout;
    brandText->setSpacing(3);
    brandText->addWidget(keyedLabel({}, QStringLiteral("VintraOffline"), 17, QFont::Bold, Theme::ink(), this));
    // Texts of other languages are longer than the sidebar is wide: they wrap rather than being cut.
    auto* tagline = catalogueLabel("ui.e7648705365abbee", 10, QFont::Normal, Theme::muted(), this);
    tagline->setWordWrap(true);
    brandText->addWidget(tagline);
    brand->addLayout(brandText);
    brand->addStretch(1);
    layout->addLayout(brand);

    auto* pagesHeading = catalogueLabel("ui.1a8e1fc578df0201", 10, QFont::Medium,
                                        Theme::withOpacity(Theme::muted(), 0.8), this);
    pagesHeading->setContentsMargins(25, 0, 25, 10);
    layout->addWidget(pagesHeading);
    for (int i = 0; i < 3; ++i) layout->addWidget(buildPageRow(i));

    auto* lecturesHeader = new QHBoxLayout;
    lecturesHeader->setContentsMargins(25, 30, 25, 12);
    lecturesHeader->addWidget(catalogueLabel("ui.7f214e94df2d21f6", 10, QFont::Medium,
                                             Theme::withOpacity(Theme::muted(), 0.8), this));
    lecturesHeader->addStretch(1);
    auto* create = new SidebarButton(this);
    create->setObjectName(QStringLiteral("sidebar.newLecture"));
    auto* createLayout = new QHBoxLayout(create);
    createLayout->setContentsMargins(2, 2, 2, 2);
    createLayout->addWidget(symbolLabel(QStringLiteral("plus"), 11, Theme::muted(), create));
    setKeyHelp(create, QStringLiteral("ui.a79c02ad3b8027b6"));
    connect(create, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->newLecture();
    });
    newLecture_ = create;
    lecturesHeader->addWidget(create);
    layout->addLayout(lecturesHeader);

    lectureRows_ = new QWidget(this);
    lectureRows_->setObjectName(QStringLiteral("sidebar.lectures"));
    lectureLayout_ = new QVBoxLayout(lectureRows_);
    lectureLayout_->setContentsMargins(0, 0, 0, 0);
    lectureLayout_->setSpacing(0);
    layout->addWidget(lectureRows_);
    layout->addStretch(1);
    layout->addWidget(buildCard());

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette line = divider->palette();
    line.setColor(QPalette::Window, Theme::line());
    divider->setPalette(line);
    auto* dividerRow = new QHBoxLayout;
    dividerRow->setContentsMargins(20, 0, 20, 0);
    dividerRow->addWidget(divider);
    layout->addLayout(dividerRow);
    layout->addWidget(buildSettingsRow());

    for (auto signal : {&AppModel::pageChanged, &AppModel::listeningChanged, &AppModel::startingChanged,
                        &AppModel::stoppingChanged, &AppModel::importingChanged, &AppModel::libraryChanged}) {
        connect(model, signal, this, [this] { scheduleSync(true); });
    }
    // A record edited in place changes no lecture row, at most the important count.
    connect(model, &AppModel::recordChanged, this, [this] { scheduleSync(false); });
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, &Sidebar::retext);
    sync();
}

void Sidebar::retext() {
    // The catalogue labels carry their keys (and arguments); the page titles are looked up from their raw
    // values, and the lecture rows are made again by the sync.
    for (QLabel* label : findChildren<QLabel*>()) {
        const QString key = label->property("textKey").toString();
        if (key.startsWith(QLatin1String("ui.")))
            label->setText(L10n::tWith(key, label->property("textArguments").toStringList()));
    }
    for (int i = 0; i < 3; ++i) pageTitles_[i]->setText(L10n::display(appPageRawValue(kPages[i])));
    quickHelp(newLecture_, L10n::t(QStringLiteral("ui.a79c02ad3b8027b6")));
    scheduleSync(true);
}

QWidget* Sidebar::buildPageRow(int index) {
    auto* outer = new QWidget(this);
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(13, 0, 13, 5);
    auto* row = new SidebarButton(outer);
    row->setObjectName(QStringLiteral("sidebar.page.") + QString::fromLatin1(kPageNames[index]));
    row->setFixedHeight(43);
    auto* label = new QHBoxLayout(row);
    label->setContentsMargins(13, 0, 13, 0);
    label->setSpacing(11);
    auto* icon = symbolLabel(QString::fromLatin1(kPageSymbols[index]), 15, Theme::muted(), row);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    label->addWidget(icon);
    const QString titleKey = appPageTitleKey(kPages[index]);
    auto* titleLabel = keyedLabel(titleKey, L10n::t(titleKey), 13, QFont::Medium, Theme::muted(), row);
    titleLabel->setWordWrap(true);
    label->addWidget(titleLabel);
    label->addStretch(1);
    if (kPages[index] == AppPage::important) {
        importantCount_ = keyedLabel({}, {}, 10, QFont::DemiBold, Theme::muted(), row);
        importantCount_->setObjectName(QStringLiteral("sidebar.importantCount"));
        label->addWidget(importantCount_);
    } else if (kPages[index] == AppPage::live) {
        liveDot_ = new QWidget(row);
        liveDot_->setObjectName(QStringLiteral("sidebar.liveDot"));
        liveDot_->setFixedSize(6, 6);
        liveDot_->setStyleSheet(QStringLiteral("background:%1;border-radius:3px;").arg(Theme::mint().name()));
        label->addWidget(liveDot_);
    }
    connect(row, &QAbstractButton::clicked, this, [this, page = kPages[index]] {
        if (model_) model_->navigate(page);
    });
    pageRows_[index] = row;
    pageIcons_[index] = icon;
    pageTitles_[index] = titleLabel;
    outerLayout->addWidget(row);
    return outer;
}

QWidget* Sidebar::buildCard() {
    auto* outer = new QWidget(this);
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(15, 0, 15, 15);
    auto* card = new QWidget(outer);
    card->setObjectName(QStringLiteral("sidebar.card"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#sidebar\\.card{background:rgba(%1,%2,%3,%4);border-radius:12px;}")
                            .arg(Theme::mint().red())
                            .arg(Theme::mint().green())
                            .arg(Theme::mint().blue())
                            .arg(0.045));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(15, 15, 15, 15);
    column->setSpacing(9);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(symbolLabel(QStringLiteral("lock.shield"), 11, Theme::mint(), card));
    auto* headingText = catalogueLabel("ui.8310674499bfbd45", 11, QFont::Medium, Theme::mint(), card);
    headingText->setWordWrap(true);
    heading->addWidget(headingText, 1);
    column->addLayout(heading);
    auto* body = catalogueLabel("ui.b94806861362851c", 10, QFont::Normal, Theme::muted(), card);
    body->setWordWrap(true);
    column->addWidget(body);
    outerLayout->addWidget(card);
    return outer;
}

QWidget* Sidebar::buildSettingsRow() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(24, 21, 24, 21);
    auto* settings = new SidebarButton(row);
    settings->setObjectName(QStringLiteral("sidebar.settings"));
    auto* label = new QHBoxLayout(settings);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(6);
    label->addWidget(symbolLabel(QStringLiteral("gearshape"), 12, Theme::muted(), settings));
    label->addWidget(catalogueLabel("ui.df3d58c7d84b85f2", 12, QFont::Normal, Theme::muted(), settings));
    connect(settings, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->setShowSettings(true);
    });
    settings->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(settings);
    auto* version = keyedLabel(QStringLiteral("ui.ce0744e60649afa6"),
                               L10n::t(QStringLiteral("ui.ce0744e60649afa6"), QString::fromLatin1(AppBuild::version)),
                               9, QFont::Normal, Theme::withOpacity(Theme::muted(), 0.7), row);
    version->setObjectName(QStringLiteral("sidebar.version"));
    // The settings label keeps its width; a version line too long for the rest wraps onto a second line.
    version->setWordWrap(true);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version->setProperty("textArguments", QStringList{QString::fromLatin1(AppBuild::version)});
    layout->addWidget(version, 1);
    return row;
}

void Sidebar::scheduleSync(bool lectures) {
    lecturesStale_ = lecturesStale_ || lectures;
    if (syncPending_) return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
        syncPending_ = false;
        if (!lecturesStale_) {
            if (model_) syncPages();
            return;
        }
        sync();
    });
}

void Sidebar::sync() {
    if (!model_) return;
    lecturesStale_ = false;
    syncPages();
    syncLectures();
}

void Sidebar::syncPages() {
    for (int i = 0; i < 3; ++i) {
        const bool current = model_->page() == kPages[i];
        const QColor colour = current ? Theme::accent() : Theme::muted();
        pageRows_[i]->setCurrent(current);
        setLabelColour(pageTitles_[i], colour);
        pageTitles_[i]->setFont(Theme::font(13, current ? QFont::DemiBold : QFont::Medium));
        pageIcons_[i]->setPixmap(SymbolSet::pixmap(QString::fromLatin1(kPageSymbols[i]), colour, 15,
                                                   devicePixelRatioF()));
    }
    const int important = model_->totalImportantCount();
    importantCount_->setVisible(important > 0);
    importantCount_->setText(QString::number(important));
    liveDot_->setVisible(model_->listening());
    newLecture_->setEnabled(!model_->listening() && !model_->starting() && !model_->stopping() &&
                            !model_->importing());
}

void Sidebar::syncLectures() {
    while (QLayoutItem* item = lectureLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& lectures = model_->library().lectures;
    const int shown = std::min<int>(int(lectures.size()), kLectureRows);
    for (int i = 0; i < shown; ++i) {
        const Lecture& lecture = lectures[size_t(i)];
        auto* row = new SidebarButton(lectureRows_);
        row->setObjectName(QStringLiteral("sidebar.lecture"));
        row->setProperty("lectureID", lecture.id.toString());
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(24, 9, 24, 9);
        layout->setSpacing(10);
        layout->setAlignment(Qt::AlignTop);
        auto* tile = new QLabel(row);
        tile->setFixedSize(25, 29);
        tile->setAlignment(Qt::AlignCenter);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->setProperty("symbol", QStringLiteral("doc.text"));
        tile->setStyleSheet(QStringLiteral("background:%1;border-radius:5px;").arg(Theme::soft().name()));
        tile->setPixmap(SymbolSet::pixmap(QStringLiteral("doc.text"), Theme::withOpacity(Theme::accent(), 0.7),
                                          11, devicePixelRatioF()));
        layout->addWidget(tile, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        auto* title = keyedLabel({}, {}, 11, QFont::Medium, Theme::withOpacity(Theme::ink(), 0.85), row);
        title->setObjectName(QStringLiteral("sidebar.lecture.title"));
        // One line: elided to the width the 224-wide column leaves for it.
        const int titleWidth = kWidth - 24 * 2 - 25 - 10;
        title->setText(title->fontMetrics().elidedText(lecture.title, Qt::ElideRight, titleWidth));
        title->setMaximumWidth(titleWidth);
        texts->addWidget(title);
        const QString subtitle =
            lecture.isDemo ? L10n::t(QStringLiteral("ui.75eac3360da79678")) : monthAndDay(lecture.createdAt);
        texts->addWidget(keyedLabel(lecture.isDemo ? QStringLiteral("ui.75eac3360da79678") : QString(), subtitle,
                                    10, QFont::Normal, Theme::muted(), row));
        layout->addLayout(texts, 1);
        connect(row, &QAbstractButton::clicked, this, [this, id = lecture.id] {
            if (!model_) return;
            for (const Lecture& candidate : model_->library().lectures) {
                if (candidate.id != id) continue;
                model_->select(candidate);
                // Set directly, not through navigate(): the search stays as it is.
                if (model_->page() != AppPage::library) model_->setPage(AppPage::library);
                return;
            }
        });
        lectureLayout_->addWidget(row);
    }
}
