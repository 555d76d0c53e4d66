#include "App/Library/LibraryView.h"

#include "App/Library/LectureDetailPane.h"
#include "App/Library/LectureListModel.h"
#include "App/Library/LectureRowDelegate.h"
#include "App/LiveViewKit.h"
#include "Model/AppModel.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/RoundedPanel.h"
#include "ViewKit/SymbolSet.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// A text button with no frame (the selection bar's buttons); a destructive one is red.
QPushButton* plainButton(bool destructive, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFont(Theme::font(10));
    button->setCursor(Qt::PointingHandCursor);
    const QString colour = destructive ? QStringLiteral("#d7372f") : Theme::accent().name();
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }"
                                         "QPushButton:disabled { color: %2; }")
                              .arg(colour, Theme::withOpacity(Theme::muted(), 0.5).name(QColor::HexArgb)));
    return button;
}

// The list column's fill, with the card's rounded corners on its leading side (the card clips to them).
class ListColumn final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        QRectF shape = QRectF(rect()).adjusted(0, 0, 16, 0);
        if (rtl) shape = QRectF(rect()).adjusted(-16, 0, 0, 0);
        QPainterPath path;
        path.addRoundedRect(shape, 15, 15);
        painter.setClipRect(rect());
        painter.fillPath(path, QColor::fromRgbF(0.989f, 0.99f, 0.998f));
    }
};

// The lecture list: the rows are padded 10 inside the scroll area, the scroll bar stays.
class LectureList final : public QListView {
  public:
    explicit LectureList(QWidget* parent) : QListView(parent) {
        setViewportMargins(10, 10, 10, 10);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setSelectionMode(QAbstractItemView::NoSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setResizeMode(QListView::Adjust);
        setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }
};

}  // namespace

LibraryView::LibraryView(AppModel* model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("library-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(29, 29, 29, 29);
    column->setSpacing(22);
    column->addWidget(buildHeader());
    column->addWidget(buildCard(), 1);

    connect(model, &AppModel::searchChanged, this, &LibraryView::searchOrPageChanged);
    connect(model, &AppModel::pageChanged, this, &LibraryView::searchOrPageChanged);
    for (auto signal : {&AppModel::libraryChanged, &AppModel::pageChanged, &AppModel::searchChanged,
                        &AppModel::activeLectureIDChanged}) {
        connect(model, signal, this, [this, signal] {
            listDirty_ = true;
            if (signal == &AppModel::libraryChanged) rowsStale_ = true;
            scheduleRender();
        });
    }
    // A record changed in place: its lecture's row shows other counts; a filter may let the lecture in or out.
    connect(model, &AppModel::recordChanged, this, [this](const QUuid& lectureID) {
        changedLectures_.insert(lectureID);
        if (model_ && (model_->page() == AppPage::important || !model_->search().isEmpty())) listDirty_ = true;
        scheduleRender();
    });
    for (auto signal : {&AppModel::deletingChanged, &AppModel::listeningChanged, &AppModel::startingChanged,
                        &AppModel::stoppingChanged, &AppModel::importingChanged, &AppModel::preparingRecordingChanged,
                        &AppModel::captureStartupInFlightChanged, &AppModel::storageErrorChanged,
                        &AppModel::summaryTabChanged, &AppModel::playingIDChanged, &AppModel::playbackFollowChanged}) {
        connect(model, signal, this, &LibraryView::scheduleRender);
    }
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this, [this] {
        search_->setPlaceholderText(text("ui.ca65d10ec2430181"));
        listHeading_->setText(text("ui.b6c9e1b24b336b93"));
        newLecture_->setHelp(text("ui.a79c02ad3b8027b6"));
        emptyList_->setText(text("ui.25fc060727b57c23"));
        noSelection_->setTexts(text("ui.06df18494c7003ca"), text("ui.8ccec9933d760179"));
        listDirty_ = true;
        rowsStale_ = true;
        scheduleRender();
    });
    render();
}

LibraryView::~LibraryView() {
    if (confirmation_) confirmation_->deleteLater();
}

QWidget* LibraryView::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(7);
    title_ = plainLabel(Theme::font(24, QFont::DemiBold), Theme::ink(), header);
    title_->setObjectName(QStringLiteral("library-title"));
    subtitle_ = plainLabel(Theme::font(12), Theme::muted(), header);
    subtitle_->setObjectName(QStringLiteral("library-subtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    row->addLayout(titles);
    row->addStretch(1);

    auto* box = new RoundedPanel(Qt::white, 10, header);
    box->setOutline(Theme::line());
    box->setObjectName(QStringLiteral("library-search"));
    box->setFixedWidth(230);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(11, 11, 11, 11);
    boxRow->setSpacing(6);
    auto* glass = new QLabel(box);
    glass->setPixmap(SymbolSet::pixmap(QStringLiteral("magnifyingglass"), Theme::muted(), 12, devicePixelRatioF()));
    boxRow->addWidget(glass);
    search_ = new QLineEdit(box);
    search_->setObjectName(QStringLiteral("library-search-field"));
    search_->setFrame(false);
    search_->setFont(Theme::font(11));
    search_->setPlaceholderText(text("ui.ca65d10ec2430181"));
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search_->setText(model_->search());
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& value) {
        if (model_) model_->setSearch(value);
    });
    boxRow->addWidget(search_, 1);
    clear_ = new QToolButton(box);
    clear_->setObjectName(QStringLiteral("library-search-clear"));
    clear_->setAutoRaise(true);
    clear_->setCursor(Qt::PointingHandCursor);
    clear_->setIcon(QIcon(SymbolSet::pixmap(QStringLiteral("xmark.circle.fill"), Theme::muted(), 12, devicePixelRatioF())));
    clear_->setFixedSize(16, 16);
    clear_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    connect(clear_, &QToolButton::clicked, this, [this] {
        if (model_) model_->setSearch(QString());
    });
    boxRow->addWidget(clear_);
    searchBox_ = box;
    row->addWidget(box);
    return header;
}

QWidget* LibraryView::buildCard() {
    auto* card = new RoundedPanel(Qt::white, 16, this);
    card->setObjectName(QStringLiteral("library-card"));
    card->setOutline(Theme::line());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    listColumn_ = buildListColumn(card);
    row->addWidget(listColumn_);
    row->addWidget(ruleWidget(Qt::Vertical, card, Theme::line()));
    detailSlot_ = new QStackedWidget(card);
    noSelection_ = new EmptyState(QStringLiteral("books.vertical"), text("ui.06df18494c7003ca"),
                                  text("ui.8ccec9933d760179"), detailSlot_);
    detailSlot_->addWidget(noSelection_);
    detail_ = new LectureDetailPane(model_, [this](QSet<QUuid> ids) { requestDeletion(ids); }, detailSlot_);
    detailSlot_->addWidget(detail_);
    row->addWidget(detailSlot_, 1);
    return card;
}

QWidget* LibraryView::buildListColumn(QWidget* parent) {
    auto* columnWidget = new ListColumn(parent);
    columnWidget->setObjectName(QStringLiteral("lecture-list-column"));
    columnWidget->setFixedWidth(240);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(17, 10, 17, 10);
    listHeading_ = plainLabel(Theme::font(12, QFont::DemiBold), Theme::ink(), columnWidget);
    listHeading_->setText(text("ui.b6c9e1b24b336b93"));
    header->addWidget(listHeading_);
    header->addStretch(1);
    newLecture_ = new IconButton(QStringLiteral("plus"), text("ui.a79c02ad3b8027b6"), false, columnWidget);
    newLecture_->setObjectName(QStringLiteral("library-new-lecture"));
    connect(newLecture_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->newLecture();
    });
    header->addWidget(newLecture_);
    column->addLayout(header);

    selectionBar_ = new QWidget(columnWidget);
    selectionBar_->setObjectName(QStringLiteral("selection-bar"));
    auto* bar = new QHBoxLayout(selectionBar_);
    bar->setContentsMargins(12, 12, 12, 12);
    selectionButton_ = plainButton(false, selectionBar_);
    selectionButton_->setObjectName(QStringLiteral("selection-toggle"));
    connect(selectionButton_, &QPushButton::clicked, this, &LibraryView::toggleSelecting);
    bar->addWidget(selectionButton_);
    selectAll_ = plainButton(false, selectionBar_);
    selectAll_->setObjectName(QStringLiteral("selection-all"));
    connect(selectAll_, &QPushButton::clicked, this, &LibraryView::selectAll);
    bar->addWidget(selectAll_);
    bar->addStretch(1);
    delete_ = plainButton(true, selectionBar_);
    delete_->setObjectName(QStringLiteral("selection-delete"));
    connect(delete_, &QPushButton::clicked, this, [this] { requestDeletion(selection_.ids()); });
    bar->addWidget(delete_);
    column->addWidget(selectionBar_);
    column->addWidget(ruleWidget(Qt::Horizontal, columnWidget, Theme::line()));

    emptyList_ = plainLabel(Theme::font(11), Theme::muted(), columnWidget);
    emptyList_->setObjectName(QStringLiteral("lecture-list-empty"));
    emptyList_->setText(text("ui.25fc060727b57c23"));
    emptyList_->setContentsMargins(20, 20, 20, 20);
    emptyList_->setWordWrap(true);
    column->addWidget(emptyList_);
    list_ = new LectureList(columnWidget);
    list_->setObjectName(QStringLiteral("lecture-list"));
    rows_ = new LectureListModel(list_);
    list_->setModel(rows_);
    list_->setItemDelegate(new LectureRowDelegate(list_));
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) tap(rows_->row(index.row()).id);
    });
    column->addWidget(list_, 1);
    return columnWidget;
}

void LibraryView::scheduleRender() {
    if (renderScheduled_) return;
    renderScheduled_ = true;
    QMetaObject::invokeMethod(this, &LibraryView::render, Qt::QueuedConnection);
}

void LibraryView::renderNow() {
    render();
}

void LibraryView::render() {
    renderScheduled_ = false;
    if (!model_) return;
    setEnabled(!model_->deleting());
    const bool important = model_->page() == AppPage::important;
    title_->setText(text(important ? "ui.94de7d7324a4dd48" : "ui.0af911b1b2286175"));
    subtitle_->setText(important ? L10n::t(QStringLiteral("ui.1c5dbc12b280976c"), model_->totalImportantCount())
                                 : L10n::t(QStringLiteral("ui.0ba3ccc1f3ce6835"),
                                           int(model_->library().lectures.size()), model_->completedCount()));
    if (search_->text() != model_->search()) search_->setText(model_->search());
    clear_->setVisible(!model_->search().isEmpty());
    newLecture_->setEnabled(!model_->listening() && !model_->starting() && !model_->stopping() &&
                            !model_->importing());
    if (listDirty_) renderList();
    renderChangedRows();
    renderMarks();
    renderSelectionBar();
    renderDetail();
}

void LibraryView::renderList() {
    listDirty_ = false;
    const std::vector<Lecture>& visible = model_->visibleLectures();
    // With the library as the rows were made of, the same lectures make the same rows: a keystroke that
    // keeps the lectures shown compares ids in order and builds nothing.
    const QList<QUuid>& shown = rows_->ids();
    const auto sameID = [](const Lecture& lecture, const QUuid& id) { return lecture.id == id; };
    if (!rowsStale_ && std::equal(visible.cbegin(), visible.cend(), shown.cbegin(), shown.cend(), sameID)) return;
    rowsStale_ = false;
    std::vector<LectureListModel::Row> rows;
    rows.reserve(visible.size());
    for (const Lecture& lecture : visible) {
        rows.push_back(LectureListModel::rowOf(lecture, model_->lectureCounts(lecture.id)));
    }
    const bool empty = rows.empty();
    rows_->setRows(std::move(rows));
    changedLectures_.clear();
    allVisibleSelected_.reset();
    emptyList_->setVisible(empty);
    list_->setVisible(!empty);
}

void LibraryView::renderChangedRows() {
    bool changed = false;
    for (const QUuid& id : std::as_const(changedLectures_)) {
        if (const Lecture* lecture = model_->libraryState().lecture(id))
            changed = rows_->updateRow(LectureListModel::rowOf(*lecture, model_->lectureCounts(id))) || changed;
    }
    changedLectures_.clear();
    // The rows keep their heights: a repaint shows the new counts.
    if (changed) list_->viewport()->update();
}

void LibraryView::renderMarks() {
    LectureListModel::Marks marks;
    marks.current = model_->library().selectedID;
    marks.active = model_->activeLectureID();
    marks.selecting = selecting_;
    marks.ticked = &selection_.ids();
    const bool layoutChanged = marks.selecting != rows_->marks().selecting;
    rows_->setMarks(marks);
    if (layoutChanged) list_->doItemsLayout();  // the tick narrows the title
    list_->viewport()->update();
    // The current row follows the selected lecture by id, not by position.
    const int current = marks.current ? rows_->indexOf(*marks.current) : -1;
    if (current >= 0 && list_->currentIndex().row() != current) {
        list_->selectionModel()->setCurrentIndex(rows_->index(current), QItemSelectionModel::NoUpdate);
    }
}

void LibraryView::renderSelectionBar() {
    selectionBar_->setEnabled(!model_->deleting() && !model_->captureBusy() && model_->pendingCount() == 0 &&
                              !model_->storageError());
    selectionButton_->setText(text(selecting_ ? "ui.c0b3fbff51ccc40b" : "ui.9ab2968860865266"));
    selectAll_->setVisible(selecting_);
    delete_->setVisible(selecting_);
    selectAll_->setText(text(allVisibleLecturesSelected() ? "ui.f4d4bae588c4c0ff" : "ui.c826ba489dfc3091"));
    delete_->setText(L10n::t(QStringLiteral("ui.2f62ad102fe1e00f"), int(selection_.ids().size())));
    delete_->setEnabled(!selection_.ids().isEmpty());
}

void LibraryView::renderDetail() {
    const bool hasLecture = model_->selected().has_value();
    detailSlot_->setCurrentWidget(hasLecture ? static_cast<QWidget*>(detail_) : noSelection_);
    if (hasLecture) detail_->render();
}

bool LibraryView::allVisibleLecturesSelected() const {
    // Between a change of the model and the render that follows it, the rows are behind the model.
    if (listDirty_ && model_) return selection_.coversAll(visibleIDs());
    // Kept until the rows or the ticks change: the selection bar asks on every render.
    if (!allVisibleSelected_) allVisibleSelected_ = selection_.coversAll(rows_->ids());
    return *allVisibleSelected_;
}

QList<QUuid> LibraryView::visibleIDs() const {
    if (!listDirty_ || !model_) return rows_->ids();
    QList<QUuid> ids;
    const std::vector<Lecture>& visible = model_->visibleLectures();
    ids.reserve(qsizetype(visible.size()));
    for (const Lecture& lecture : visible) ids.append(lecture.id);
    return ids;
}

void LibraryView::ticksChanged() {
    allVisibleSelected_.reset();
    renderMarks();
    renderSelectionBar();
}

void LibraryView::searchOrPageChanged() {
    if (model_) model_->reconcileSelection();
}

void LibraryView::tap(const QUuid& lectureID) {
    if (!model_ || !isEnabled()) return;
    if (!selecting_) {
        for (const Lecture& lecture : model_->library().lectures) {
            if (lecture.id == lectureID) {
                model_->select(lecture);
                break;
            }
        }
        return;
    }
    selection_.toggle(lectureID);
    ticksChanged();
}

void LibraryView::toggleSelecting() {
    selecting_ = !selecting_;
    selection_.clear();
    ticksChanged();
}

void LibraryView::selectAll() {
    if (!model_) return;
    const LibrarySelection::SelectAll outcome = selection_.selectAll(visibleIDs());
    if (outcome == LibrarySelection::SelectAll::overLimit) {
        model_->setErrorMessage(L10n::t(QStringLiteral("ui.15320633d908f456")));
    }
    allVisibleSelected_.reset();
    // The outcome tells whether every visible lecture is now ticked, without looking each one up again
    // (unchanged: nothing is visible).
    if (!listDirty_ && outcome != LibrarySelection::SelectAll::overLimit) {
        allVisibleSelected_ = outcome == LibrarySelection::SelectAll::ticked;
    }
    renderMarks();
    renderSelectionBar();
}

void LibraryView::requestDeletion(const QSet<QUuid>& ids) {
    if (confirmation_) return;
    deletionIDs_ = ids;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("delete-confirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowModality(Qt::WindowModal);
    box->setText(L10n::t(QStringLiteral("ui.4dc2dbb7c4446237"), int(deletionIDs_.size())));
    QPushButton* confirm = box->addButton(text("ui.2f9daa828907b93f"), QMessageBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("delete-confirm"));
    QPushButton* cancel = box->addButton(text("ui.2cd0f3be8738a86c"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("delete-cancel"));
    box->setDefaultButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    InterfaceLanguageEnvironment::attach(box);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        const bool confirmed = box->clickedButton() == confirm;
        confirmation_ = nullptr;
        confirmationAnswered(confirmed);
    });
    confirmation_ = box;
    box->open();
}

void LibraryView::confirmationAnswered(bool confirmed) {
    if (!confirmed) return;
    deletion_.emplace(runDeletion(this, model_, deletionIDs_));
}

QCoro::Task<> LibraryView::runDeletion(QPointer<LibraryView> page, QPointer<AppModel> model, QSet<QUuid> ids) {
    if (!model) co_return;
    auto deleting = model->deleteLectures(ids);
    const bool deleted = co_await deleting;
    // The page may have gone meanwhile (the window moved to the live page): then nothing is left to tidy.
    if (deleted && page) page->deletionFinished(ids);
}

void LibraryView::deletionFinished(const QSet<QUuid>& ids) {
    selection_.remove(ids);
    if (selection_.ids().isEmpty()) selecting_ = false;
    ticksChanged();
}
