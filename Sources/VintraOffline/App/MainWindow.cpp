#include "App/MainWindow.h"

#include "App/LiveViewKit.h"
#include "App/Shell/AppDelegate.h"
#include "App/RootView.h"
#include "Model/AppModel.h"
#include "ViewKit/InterfaceLanguageEnvironment.h"
#include "ViewKit/NativeMenuLocalization.h"
#include "ZuvuruvUdar/AppBuild.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

// Edit commands go to the widget with the keyboard focus, which knows how to undo, copy or select.
void sendToFocus(const char* slot) {
    if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

MainWindow::MainWindow(AppModel* model, AppDelegate* delegate, ShellHooks hooks,
                       DesktopNoteExport* noteExport, bool smokeTest, QWidget* parent)
    : QMainWindow(parent), model_(model), delegate_(delegate), hooks_(std::move(hooks)) {
    setWindowTitle(QStringLiteral("VintraOffline"));
    setObjectName(smokeTest ? QStringLiteral("smoke-main") : QStringLiteral("main"));
    resize(kDefaultWidth, kDefaultHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kDefaultWidth / 2, kDefaultHeight / 2));
    }
    root_ = new RootView(model, noteExport, this);
    setCentralWidget(root_);
    InterfaceLanguageEnvironment::attach(this);
    buildMenus();

    // The menu follows the model: titles and enablement are re-evaluated whenever what they read changes.
    for (auto signal : {&AppModel::listeningChanged, &AppModel::startingChanged, &AppModel::stoppingChanged,
                        &AppModel::importingChanged, &AppModel::libraryChanged}) {
        connect(model, signal, this, &MainWindow::refreshMenuState);
    }
    // Whether the selected lecture has a completed record.
    connect(model, &AppModel::recordChanged, this, [this](const QUuid& lectureID) {
        if (model_ && model_->library().selectedID == lectureID) refreshMenuState();
    });
    connect(&InterfaceLocalization::shared(), &InterfaceLocalization::languageChanged, this,
            &MainWindow::retitle);
    retitle();
    refreshMenuState();
}

QAction* MainWindow::standardAction(QMenu* menu, const char* actionName, const char* key,
                                    QKeySequence shortcut) {
    QAction* action = menu->addAction(text(key));
    action->setObjectName(QString::fromLatin1(actionName));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    return action;
}

void MainWindow::buildMenus() {
    // Menu titles start in English; the menu localisation recognises them and retitles them.
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    newLecture_ = file->addAction(QString());
    newLecture_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newLecture_, &QAction::triggered, this, [this] {
        if (model_) model_->newLecture();
    });
    file->addSeparator();
    export_ = file->addAction(QString());
    export_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(export_, &QAction::triggered, this, [this] {
        if (model_) model_->exportNotes();
    });
    copyNotes_ = file->addAction(QString());
    copyNotes_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    connect(copyNotes_, &QAction::triggered, this, [this] {
        if (model_) model_->copyNotes();
    });
    file->addSeparator();
    settings_ = file->addAction(QString());
    settings_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings_->setMenuRole(QAction::PreferencesRole);
    connect(settings_, &QAction::triggered, this, [this] {
        if (model_) model_->setShowSettings(true);
    });
    file->addSeparator();
    QAction* close = standardAction(file, "performClose:", "menu.close", QKeySequence(Qt::CTRL | Qt::Key_W));
    connect(close, &QAction::triggered, this, &QWidget::close);
    quit_ = standardAction(file, "terminate:", "menu.quit", QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit_->setMenuRole(QAction::QuitRole);
    connect(quit_, &QAction::triggered, this, [this] { delegate_->requestTermination(); });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    const std::pair<const char*, const char*> editActions[] = {
        {"undo:", "undo"}, {"redo:", "redo"},   {"cut:", "cut"},
        {"copy:", "copy"}, {"paste:", "paste"}, {"selectAll:", "selectAll"}};
    for (const auto& [name, slot] : editActions) {
        QAction* action =
            standardAction(edit, name, NativeMenuLocalization::standardActionKey(name).toLatin1());
        connect(action, &QAction::triggered, this, [slot = slot] { sendToFocus(slot); });
        if (QByteArray(name) == "redo:") edit->addSeparator();
    }

    lectureMenu_ = menuBar()->addMenu(QString());
    capture_ = lectureMenu_->addAction(QString());
    capture_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    connect(capture_, &QAction::triggered, this, [this] {
        if (hooks_.toggleCapture) hooks_.toggleCapture();
    });
    subtitles_ = lectureMenu_->addAction(QString());
    subtitles_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    connect(subtitles_, &QAction::triggered, this, [this] {
        if (model_) model_->toggleSubtitles();
    });
    summary_ = lectureMenu_->addAction(QString());
    connect(summary_, &QAction::triggered, this, [this] {
        if (hooks_.generateSummary) hooks_.generateSummary();
    });

    QMenu* window = menuBar()->addMenu(QStringLiteral("Window"));
    QAction* minimize =
        standardAction(window, "performMiniaturize:", "menu.minimize", QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(minimize, &QAction::triggered, this, &QWidget::showMinimized);
    QAction* zoom = standardAction(window, "performZoom:", "menu.zoom");
    connect(zoom, &QAction::triggered, this, [this] { isMaximized() ? showNormal() : showMaximized(); });
    QAction* fullScreen =
        standardAction(window, "toggleFullScreen:", "menu.fullscreen", QKeySequence::FullScreen);
    connect(fullScreen, &QAction::triggered, this,
            [this] { isFullScreen() ? showNormal() : showFullScreen(); });
    window->addSeparator();
    QAction* front = standardAction(window, "arrangeInFront:", "menu.front");
    connect(front, &QAction::triggered, this, [this] {
        raise();
        activateWindow();
    });

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* about = standardAction(help, "orderFrontStandardAboutPanel:", "menu.about");
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [this] {
        // Shown with open(): no nested event loop.
        auto* box =
            new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(AppBuild::name),
                            QStringLiteral("%1 %2").arg(QString::fromLatin1(AppBuild::name),
                                                        QString::fromLatin1(AppBuild::version)),
                            QMessageBox::Ok, this);
        box->setIconPixmap(windowIcon().pixmap(64, 64));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    checkUpdates_ = help->addAction(QString());
    connect(checkUpdates_, &QAction::triggered, this, [this] {
        if (!model_) return;
        if (model_->settingsTab() != 2) model_->setSettingsTab(2);
        model_->setShowSettings(true);
        if (hooks_.checkForUpdates) hooks_.checkForUpdates();
    });
}

void MainWindow::retitle() {
    newLecture_->setText(text("ui.a79c02ad3b8027b6"));
    settings_->setText(text("ui.da9fc8ba94970b9d"));
    checkUpdates_->setText(text("ui.2ba74de12dbb974a"));
    export_->setText(text("ui.8cfc886087d3b1ab"));
    copyNotes_->setText(text("ui.2038fcf0919d05d8"));
    lectureMenu_->setTitle(text("ui.4595962201aeab16"));
    subtitles_->setText(text("ui.01039f1c0a487a1b"));
    summary_->setText(text("ui.50eb84b74857ca81"));
    capture_->setText(L10n::t(MenuCommands::captureTitleKey(menuState())));
    NativeMenuLocalization::refresh(menuBar());
    // The window's views and its open sheets, whose keyed texts no view of their own shows again.
    retextTree(this);
}

MenuState MainWindow::menuState() const {
    MenuState state;
    if (!model_) return state;
    state.listening = model_->listening();
    state.starting = model_->starting();
    state.stopping = model_->stopping();
    state.importing = model_->importing();
    if (const auto lecture = model_->selected()) {
        state.hasSelection = true;
        state.selectionHasCompletedRecord = !lecture->completed().isEmpty();
        state.selectionQueuedForSummary = hooks_.summaryQueued && hooks_.summaryQueued(lecture->id);
    }
    return state;
}

void MainWindow::refreshMenuState() {
    const MenuState state = menuState();
    newLecture_->setEnabled(MenuCommands::newLectureEnabled(state));
    capture_->setEnabled(MenuCommands::captureEnabled(state));
    capture_->setText(L10n::t(MenuCommands::captureTitleKey(state)));
    summary_->setEnabled(MenuCommands::summaryEnabled(state));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing the last window ends the application, through the same two-phase shutdown as quitting.
    if (delegate_->requestTermination() == AppDelegate::Answer::terminateNow) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retitle();
}
