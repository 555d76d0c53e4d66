#include "App/RootView.h"

#include "App/AppAlertPresenter.h"
#include "App/DesktopNoteExport.h"
#include "App/LibraryView.h"
#include "App/NoteExportSheet.h"
#include "App/NoticeToast.h"
#include "App/PlaybackBar.h"
#include "App/RenameSheet.h"
#include "App/SheetPresenter.h"
#include "App/Sidebar.h"
#include "App/StorageBanner.h"
#include "App/TopBar.h"
#include "Model/AppModel.h"
#include "Views/AudioMeter.h"
#include "Views/BrandMark.h"
#include "Views/EmptyState.h"
#include "Views/IconButton.h"
#include "Views/InterfaceLanguageEnvironment.h"
#include "Views/KitButtons.h"
#include "Views/StatusPill.h"
#include "Views/Theme.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

QLabel* styledLabel(const QString& content, double size, QFont::Weight weight, const QColor& colour,
                    QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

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
    pages_->addWidget(buildLivePage());
    column->addWidget(pages_, 1);
    playbackBar_ = new PlaybackBar(model, main);
    column->addWidget(playbackBar_);
    layout->addWidget(main, 1);

    sheets_ = new SheetPresenter(model, this);
    if (noteExport_ != nullptr) {
        sheets_->setNoteExportDismissal([this] {
            if (model_) noteExport_->finishAfterSheet(model_, window());
        });
    }
    alerts_ = new AppAlertPresenter(
        model, [sheets = QPointer<SheetPresenter>(sheets_)]() -> QWidget* { return sheets ? sheets->topmost() : nullptr; },
        this);
    connect(sheets_, &SheetPresenter::sheetChanged, alerts_, &AppAlertPresenter::scheduleSync);
    toast_ = new NoticeToast(model, this);

    connect(model, &AppModel::libraryChanged, this, &RootView::renderLibrary);
    connect(model, &AppModel::pageChanged, this, &RootView::renderLibrary);
    for (auto signal : {&AppModel::pageChanged, &AppModel::listeningChanged, &AppModel::stoppingChanged}) {
        connect(model, signal, this, &RootView::renderFrame);
    }
    connect(model, &AppModel::searchChanged, this, &RootView::renderLibrary);
    for (auto signal : {&AppModel::engineStatusChanged, &AppModel::engineReadyChanged,
                        &AppModel::subtitleVisibleChanged, &AppModel::listeningChanged,
                        &AppModel::connectingChanged, &AppModel::ownsBackendChanged, &AppModel::startingChanged,
                        &AppModel::stoppingChanged, &AppModel::importingChanged}) {
        connect(model, signal, this, &RootView::renderStatus);
    }
    for (auto signal : {&AppModel::listeningChanged, &AppModel::startingChanged, &AppModel::stoppingChanged,
                        &AppModel::importingChanged, &AppModel::libraryChanged}) {
        connect(model, signal, this, &RootView::renderPickers);
    }
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &RootView::renderTexts);

    renderLibrary();
    renderFrame();
    renderStatus();
}

QWidget* RootView::buildLiveHeader() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    lectureTitle_ = styledLabel(QString(), 20, QFont::DemiBold, Theme::ink(), bar);
    row->addWidget(lectureTitle_, 1);
    // Until the settings sheet and the capture controls arrive, the engine start, import and capture live
    // here, with the lecture's rename and export.
    connectButton_ = new SecondaryButton(text("ui.566b8d3253833aff"), bar);
    connectButton_->setObjectName(QStringLiteral("engine-connect"));
    connect(connectButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->connectEngines(true, false);
    });
    row->addWidget(connectButton_);
    importButton_ = new SecondaryButton(text("ui.dfc1e79e24318fb9"), bar);
    importButton_->setObjectName(QStringLiteral("import-audio"));
    connect(importButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->importAudio();
    });
    row->addWidget(importButton_);
    captureButton_ = new SecondaryButton(text("ui.3ba21902955c5889"), bar);
    captureButton_->setObjectName(QStringLiteral("toggle-capture"));
    connect(captureButton_, &QPushButton::clicked, this, [this] {
        if (model_) model_->toggleCapture();
    });
    row->addWidget(captureButton_);
    auto* rename = new IconButton(QStringLiteral("pencil"), text("ui.cbace71af09c2650"), false, bar);
    connect(rename, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->rename();
    });
    row->addWidget(rename);
    auto* exportButton =
        new IconButton(QStringLiteral("square.and.arrow.up"), text("ui.8cfc886087d3b1ab"), false, bar);
    exportButton->setObjectName(QStringLiteral("export-notes"));
    connect(exportButton, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->exportNotes();
    });
    row->addWidget(exportButton);
    return bar;
}

QWidget* RootView::buildLivePage() {
    liveStack_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("doc.text"), QString(), QString(), liveStack_);
    liveStack_->addWidget(empty_);

    auto* page = new QWidget(liveStack_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(buildLiveHeader());
    auto* pickers = new QHBoxLayout;
    sourcePicker_ = new QComboBox(page);
    sourcePicker_->setObjectName(QStringLiteral("source-language"));
    targetPicker_ = new QComboBox(page);
    targetPicker_->setObjectName(QStringLiteral("target-language"));
    for (LectureLanguage language : allLectureLanguages()) {
        sourcePicker_->addItem(lectureLanguageTitle(language), int(language));
        if (language != LectureLanguage::automatic)
            targetPicker_->addItem(lectureLanguageTitle(language), int(language));
    }
    auto pick = [this](QComboBox* picker, bool source) {
        connect(picker, &QComboBox::currentIndexChanged, this, [this, picker, source](int index) {
            if (renderingPickers_ || !model_ || index < 0) return;
            model_->updateClassroomLanguage(LectureLanguage(picker->itemData(index).toInt()), source);
        });
    };
    pick(sourcePicker_, true);
    pick(targetPicker_, false);
    pickers->addWidget(sourcePicker_);
    pickers->addWidget(styledLabel(QStringLiteral("\u2192"), 14, QFont::Normal, Theme::muted(), page));
    pickers->addWidget(targetPicker_);
    pickers->addStretch(1);
    meter_ = new AudioMeter(page);
    pickers->addWidget(meter_);
    layout->addLayout(pickers);

    records_ = new QListWidget(page);
    records_->setObjectName(QStringLiteral("transcript"));
    records_->setWordWrap(true);
    records_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(records_, 1);
    liveStack_->addWidget(page);
    return liveStack_;
}

void RootView::renderLibrary() {
    if (!model_) return;
    const std::optional<Lecture> selected = model_->selected();
    lectureTitle_->setText(selected ? selected->title : QString());
    liveStack_->setCurrentIndex(selected ? 1 : 0);
    empty_->setTexts(text("ui.2f4b0431c8a9b643"), QString());
    renderRecords();
    renderPickers();
}

void RootView::renderRecords() {
    records_->clear();
    if (!model_) return;
    // Each line is a first-strong isolate, so that it keeps its own direction inside the item's one
    // paragraph: a Chinese line under an Arabic one still ends with its "。" on the right.
    const auto isolated = [](const QString& line) { return QChar(0x2068) + line + QChar(0x2069); };
    for (const Transcript& record : model_->visibleRecords()) {
        QString line = isolated(NoteExporter::timecode(record.offset) + QStringLiteral("  ") + record.source);
        if (!record.translation.isEmpty()) line += QStringLiteral("\n") + isolated(record.translation);
        if (record.state == Transcript::State::failed && record.error)
            line += QStringLiteral("\n") + isolated(L10n::display(*record.error));
        records_->addItem(line);
    }
    // The newest record stays in view while following.
    if (model_->followLatest() && records_->count() > 0) records_->scrollToBottom();
}

void RootView::renderPickers() {
    if (!model_) return;
    renderingPickers_ = true;
    if (const auto lecture = model_->selected()) {
        sourcePicker_->setCurrentIndex(sourcePicker_->findData(int(lecture->sourceLanguage)));
        targetPicker_->setCurrentIndex(targetPicker_->findData(int(lecture->targetLanguage)));
    }
    const bool enabled = model_->canChangeClassroomLanguage();
    sourcePicker_->setEnabled(enabled);
    targetPicker_->setEnabled(enabled);
    meter_->setActive(model_->listening());
    renderingPickers_ = false;
}

void RootView::renderStatus() {
    if (!model_) return;
    connectButton_->setEnabled(!model_->engineReady() && !model_->connecting() && !model_->ownsBackend());
    importButton_->setEnabled(!model_->captureBusy());
    captureButton_->setEnabled(!model_->starting() && !model_->stopping() && !model_->importing());
    captureButton_->setText(text(model_->listening() ? "ui.e223458ee3090dec" : "ui.3ba21902955c5889"));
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

void RootView::renderTexts() {
    for (QComboBox* picker : {sourcePicker_, targetPicker_}) {
        for (int i = 0; i < picker->count(); ++i) {
            picker->setItemText(i, lectureLanguageTitle(LectureLanguage(picker->itemData(i).toInt())));
        }
    }
    renderLibrary();
    renderStatus();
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

IconButton* RootView::subtitleButton() const {
    return topBar_->subtitleButton();
}

QWidget* RootView::lectureList() const {
    return sidebar_->lectureRows();
}
