#include "App/RootView.h"

#include "App/Sheets/AppAlertPresenter.h"
#include "App/Live/CourseCard.h"
#include "App/Shell/DesktopNoteExport.h"
#include "App/Live/LiveView.h"
#include "App/Library/LibraryView.h"
#include "App/Sheets/NoteExportSheet.h"
#include "App/NoticeToast.h"
#include "App/Library/PlaybackBar.h"
#include "App/Sheets/RenameSheet.h"
#include "App/Sheets/SheetPresenter.h"
#include "App/Sidebar.h"
#include "App/StorageBanner.h"
#include "App/TopBar.h"
#include "Model/AppModel.h"
#include "ViewKit/BrandMark.h"
#include "ViewKit/EmptyState.h"
#include "ViewKit/IconButton.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/StatusPill.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

}  // namespace

RootView::RootView(AppModel* model, DesktopNoteExport* noteExport, QWidget* parent)
    : QWidget(parent), model_(model), noteExport_(noteExport) {
    setObjectName(QStringLiteral("root-view"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    fillBackground(this, Theme::background());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new Sidebar(model, this);
    layout->addWidget(sidebar_);
    sidebarLine_ = new QWidget(this);
    sidebarLine_->setFixedWidth(1);
    fillBackground(sidebarLine_, Theme::line());
    layout->addWidget(sidebarLine_);

    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = new TopBar(model, main);
    column->addWidget(topBar_);

    storageBar_ = new StorageBanner(model, main);
    column->addWidget(storageBar_);

    pages_ = new QStackedWidget(main);
    liveView_ = new LiveView(model, pages_);
    pages_->addWidget(liveView_);
    column->addWidget(pages_, 1);
    playbackBar_ = new PlaybackBar(model, main);
    column->addWidget(playbackBar_);
    layout->addWidget(main, 1);

    sheets_ = new SheetPresenter(model, this);
    // The export's save dialog comes over the same window as the sheets, once the export sheet has gone.
    if (noteExport_ != nullptr) noteExport_->setWindow(window());
    alerts_ = new AppAlertPresenter(
        model, [sheets = QPointer<SheetPresenter>(sheets_)]() -> QWidget* { return sheets ? sheets->topmost() : nullptr; },
        this);
    connect(sheets_, &SheetPresenter::sheetChanged, alerts_, &AppAlertPresenter::scheduleSync);
    toast_ = new NoticeToast(model, this);

    for (auto signal : {&AppModel::pageChanged, &AppModel::listeningChanged, &AppModel::stoppingChanged}) {
        connect(model, signal, this, &RootView::renderFrame);
    }

    renderFrame();
}

void RootView::renderFrame() {
    if (!model_) return;
    // Hidden while capture runs; back as soon as stopping begins.
    const bool sidebarShown = !(model_->listening() && !model_->stopping());
    sidebar_->setVisible(sidebarShown);
    sidebarLine_->setVisible(sidebarShown);
    // One library page serves both library pages and keeps its state between them; it starts afresh
    // whenever the window comes to it from the live page.
    const bool live = model_->page() == AppPage::live;
    if (live && libraryPage_) {
        pages_->removeWidget(libraryPage_);
        libraryPage_->hide();
        libraryPage_->deleteLater();
        libraryPage_ = nullptr;
    } else if (!live && !libraryPage_) {
        libraryPage_ = new LibraryView(model_, pages_);
        pages_->addWidget(libraryPage_);
    }
    pages_->setCurrentIndex(live ? 0 : 1);
}

QMessageBox* RootView::alert() const {
    return alerts_->alert();
}

NoteExportSheet* RootView::exportSheet() const {
    return qobject_cast<NoteExportSheet*>(sheets_->openSheet());
}

RenameSheet* RootView::renameSheet() const {
    return qobject_cast<RenameSheet*>(sheets_->openSheet());
}

QLabel* RootView::noticeLabel() const {
    return toast_->textLabel();
}

QComboBox* RootView::sourcePicker() const {
    return liveView_->courseCard()->sourcePicker();
}

QComboBox* RootView::targetPicker() const {
    return liveView_->courseCard()->targetPicker();
}

IconButton* RootView::subtitleButton() const {
    return topBar_->subtitleButton();
}

QWidget* RootView::lectureList() const {
    return sidebar_->lectureRows();
}
