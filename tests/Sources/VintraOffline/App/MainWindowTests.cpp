#include "App/Shell/AppDelegate.h"
#include "App/Shell/ApplicationShell.h"
#include "App/Shell/DesktopNoteExport.h"
#include "App/MainWindow.h"
#include "App/Sheets/NoteExportSheet.h"
#include "App/RootView.h"
#include "App/Subtitles/SubtitlePanel.h"
#include "App/Subtitles/SubtitleSurfaceView.h"
#include "Model/AppModel.h"
#include "Summaries/SummaryCoordinator.h"
#include "ViewKit/IconButton.h"
#include "ZuvuruvUdar/InterfaceLocalization.h"
#include "ZuvuruvUdar/L10n.h"

#include "ShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The whole shell on a private data directory, in preview mode (a demonstration lecture is present).
class ShellTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ensureApplication(); }
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        shell = std::make_unique<ApplicationShell>(
            QStringList{"VintraOffline", "--demo", "--data-directory", data.path()});
        shell->presentMainWindow();
        window = shell->mainWindow();
        ASSERT_NE(window, nullptr);
        model = shell->model();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        InterfaceLocalization::shared().select(InterfaceLanguage::english, {});
        shell.reset();
        QCoreApplication::processEvents();
    }

    QTemporaryDir data;
    std::unique_ptr<ApplicationShell> shell;
    MainWindow* window = nullptr;
    AppModel* model = nullptr;
};

TEST_F(ShellTest, WindowIdentityTitleAndSizes) {
    EXPECT_EQ(window->windowTitle(), "VintraOffline");
    EXPECT_EQ(window->objectName(), "main");
    // The minimum belongs to the content; the menu bar comes on top of it.
    EXPECT_EQ(window->rootView()->minimumSize(), QSize(1100, 780));
    EXPECT_GE(window->minimumSizeHint().width(), 1100);
    EXPECT_GE(window->minimumSizeHint().height(), 780 + window->menuBar()->sizeHint().height());
    window->resize(800, 600);
    EXPECT_GE(window->rootView()->width(), 1100);
    EXPECT_GE(window->rootView()->height(), 780);
    window->resize(1440, 1000);
    EXPECT_EQ(window->size(), QSize(1440, 1000));
    EXPECT_EQ(window->newLectureAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    EXPECT_EQ(window->exportAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    EXPECT_EQ(window->copyNotesAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    EXPECT_EQ(window->captureAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    EXPECT_EQ(window->subtitlesAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_EQ(window->settingsAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // Presenting again brings back the same window instead of building another.
    shell->presentMainWindow();
    EXPECT_EQ(shell->mainWindow(), window);
}

TEST_F(ShellTest, MenuFollowsTheModel) {
    EXPECT_TRUE(window->newLectureAction()->isEnabled());
    EXPECT_EQ(window->captureAction()->text(), L10n::t("ui.3ba21902955c5889"));
    model->setListening(true);
    EXPECT_FALSE(window->newLectureAction()->isEnabled());
    EXPECT_TRUE(window->captureAction()->isEnabled());
    EXPECT_EQ(window->captureAction()->text(), L10n::t("ui.e223458ee3090dec"));
    model->setListening(false);
    model->setStarting(true);
    EXPECT_FALSE(window->captureAction()->isEnabled());
    model->setStarting(false);
    model->setImporting(true);
    EXPECT_FALSE(window->captureAction()->isEnabled());
    EXPECT_FALSE(window->newLectureAction()->isEnabled());
    model->setImporting(false);
    EXPECT_TRUE(window->newLectureAction()->isEnabled());
    // The demonstration lecture is selected and has completed records.
    ASSERT_TRUE(model->selected().has_value());
    EXPECT_EQ(window->summaryAction()->isEnabled(), !model->selected()->completed().isEmpty());

    const int lectures = int(model->library().lectures.size());
    window->newLectureAction()->trigger();
    EXPECT_EQ(int(model->library().lectures.size()), lectures + 1);
}

TEST_F(ShellTest, TheSummaryCommandFollowsTheApplicationsSummaryQueue) {
    auto* jobs = dynamic_cast<SummaryCoordinator*>(model->summaryJobs());
    ASSERT_NE(jobs, nullptr) << "the shell gives the model the summary coordinator";
    ASSERT_TRUE(model->selected().has_value());
    const Lecture lecture = *model->selected();
    ASSERT_FALSE(lecture.completed().isEmpty());
    EXPECT_TRUE(window->summaryAction()->isEnabled());
    // The engines are not ready, so the job waits at its gate and stays queued.
    ASSERT_TRUE(jobs->submit(lecture));
    EXPECT_FALSE(window->summaryAction()->isEnabled());
    jobs->cancel(lecture.id);
    EXPECT_TRUE(window->summaryAction()->isEnabled());
}

TEST_F(ShellTest, SubtitlePanelIsOneObjectAcrossToggles) {
    window->subtitlesAction()->trigger();
    SubtitlePanelPort* first = model->subtitlePanel();
    ASSERT_NE(first, nullptr);
    auto* panel = dynamic_cast<SubtitlePanel*>(first);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(model->subtitleVisible());
    EXPECT_EQ(panel->windowTitle(), L10n::t("ui.b19293d3206a15c1"));
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(panel->minimumSize(), QSize(720, 300));
    EXPECT_EQ(panel->size(), QSize(1000, 420));
    panel->move(panel->pos() + QPoint(30, -20));
    const QPoint moved = panel->pos();

    window->subtitlesAction()->trigger();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(model->subtitleVisible());
    EXPECT_EQ(model->subtitlePanel(), first);
    window->rootView()->subtitleButton()->click();
    EXPECT_EQ(model->subtitlePanel(), first);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), moved) << "shown again where it was";

    // A close from the window manager hides it through the model and keeps the object.
    panel->close();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(model->subtitleVisible());
    EXPECT_EQ(model->subtitlePanel(), first);
    model->toggleSubtitles();

    model->setCaptionBackgroundOpacity(0.4);
    EXPECT_DOUBLE_EQ(panel->surface()->backgroundOpacity(), 0.4);
}

TEST_F(ShellTest, ArabicLaysTheWindowOutRightToLeft) {
    model->setInterfaceLanguage(InterfaceLanguage::arabic);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(window->rootView()->layoutDirection(), Qt::RightToLeft);
    // The sidebar sits on the right under a right-to-left layout.
    QWidget* list = window->rootView()->lectureList();
    EXPECT_GT(list->mapTo(window, QPoint(0, 0)).x(), window->width() / 2);
    model->setInterfaceLanguage(InterfaceLanguage::english);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->layoutDirection(), Qt::LeftToRight);
    EXPECT_LT(list->mapTo(window, QPoint(0, 0)).x(), window->width() / 2);
}

TEST_F(ShellTest, GrabsOfMainAndSubtitleWindowsAreNotBlank) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QImage main = window->grab().toImage();
    EXPECT_EQ(main.size(), window->size() * window->devicePixelRatio());
    EXPECT_GT(distinctColours(main), 20);

    model->toggleSubtitles();
    auto* panel = dynamic_cast<SubtitlePanel*>(model->subtitlePanel());
    ASSERT_NE(panel, nullptr);
    QImage subtitles(panel->size(), QImage::Format_ARGB32_Premultiplied);
    subtitles.fill(Qt::transparent);
    panel->render(&subtitles, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    EXPECT_GT(distinctColours(subtitles), 3);
    EXPECT_EQ(subtitles.pixelColor(0, 0).alpha(), 0) << "transparent outside the rounded surface";
    EXPECT_GT(subtitles.pixelColor(500, 210).alpha(), 200);
}

// Counts the save dialogs shown and whether an export sheet was still on screen at that moment.
class SaveDialogWatcher : public QObject {
  public:
    SaveDialogWatcher() { qApp->installEventFilter(this); }
    ~SaveDialogWatcher() override { qApp->removeEventFilter(this); }
    int shown = 0;
    bool sheetVisibleAtShow = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<QFileDialog*>(watched) != nullptr) {
            ++shown;
            for (QWidget* widget : QApplication::allWidgets()) {
                if (qobject_cast<NoteExportSheet*>(widget) != nullptr && widget->isVisible()) sheetVisibleAtShow = true;
            }
        }
        return false;
    }
};

TEST_F(ShellTest, ExportSheetThenSaveDialogThenAtomicFile) {
    SaveDialogWatcher watcher;
    window->exportAction()->trigger();
    QCoreApplication::processEvents();
    NoteExportSheet* sheet = window->rootView()->exportSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->options().format, ClassroomExportFormat::docx);
    sheet->setFormat(ClassroomExportFormat::pdf);
    sheet->findChild<QPushButton*>("note-export-confirm")->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->rootView()->exportSheet(), nullptr);

    // The awaited dialog, window-modal over the main window, once the sheet has gone.
    QFileDialog* dialog = shell->noteExport()->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), window);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_FALSE(watcher.sheetVisibleAtShow);
    const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
    EXPECT_TRUE(proposed.endsWith(".pdf")) << proposed.toStdString();
    EXPECT_EQ(proposed, DesktopNoteExport::proposedName(model->selected()->title, ClassroomExportFormat::pdf));

    const QString target = QDir(data.path()).filePath(proposed);
    dialog->setDirectory(data.path());
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY_WITH_TIMEOUT(model->notice().has_value() || model->errorMessage().has_value(), 10000);
    EXPECT_EQ(model->notice(), L10n::t("ui.c56dcc7782df19d4"));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF-"));

    // Cancelled: no dialog, nothing written.
    window->exportAction()->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(window->rootView()->exportSheet(), nullptr);
    window->rootView()->exportSheet()->reject();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->rootView()->exportSheet(), nullptr);
    EXPECT_EQ(shell->noteExport()->dialog(), nullptr);
    EXPECT_EQ(watcher.shown, 1);
    EXPECT_FALSE(model->noteExportSnapshot().has_value());
}

// While the dialog waits, another export does nothing; cancelling writes nothing; quitting closes the
// dialog and drops its export.
TEST_F(ShellTest, AWaitingSaveDialogBlocksASecondExportAndQuittingDropsIt) {
    const auto confirmText = [&]() -> QFileDialog* {
        window->exportAction()->trigger();
        QCoreApplication::processEvents();
        NoteExportSheet* sheet = window->rootView()->exportSheet();
        if (sheet == nullptr) return nullptr;
        sheet->setFormat(ClassroomExportFormat::txt);
        sheet->findChild<QPushButton*>("note-export-confirm")->click();
        QCoreApplication::processEvents();
        return shell->noteExport()->dialog();
    };
    QPointer<QFileDialog> dialog = confirmText();
    ASSERT_FALSE(dialog.isNull());
    dialog->setDirectory(data.path());
    const QString target = QDir(data.path()).filePath(QFileInfo(dialog->selectedFiles().value(0)).fileName());

    window->exportAction()->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->rootView()->exportSheet(), nullptr) << "no second export while the dialog waits";
    EXPECT_EQ(window->findChildren<QFileDialog*>().size(), 1);

    QMetaObject::invokeMethod(dialog, "reject");
    QTRY_VERIFY_WITH_TIMEOUT(!model->noteExportRunning(), 10000);
    EXPECT_FALSE(QFile::exists(target));

    dialog = confirmText();
    ASSERT_FALSE(dialog.isNull());
    dialog->setDirectory(data.path());
    window->quitAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull() || !dialog->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(shell->delegate()->shutdownComplete(), 10000);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ShellTest, ClosingTheWindowRunsTheShutdownOnce) {
    window->close();
    EXPECT_TRUE(window->isVisible()) << "the first request is refused while the model shuts down";
    EXPECT_TRUE(shell->delegate()->terminating());
    window->quitAction()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(shell->delegate()->shutdownComplete(), 10000);
}

}  // namespace

namespace {

// The real save dialog is window-modal through open(): the test answers it while the event loop runs on,
// which a nested exec() would not allow.
TEST_F(ShellTest, RealSaveDialogIsAnsweredWithoutANestedLoop) {
    const QString target =
        QDir(data.path())
            .filePath(DesktopNoteExport::proposedName(model->selected()->title, ClassroomExportFormat::txt));
    window->exportAction()->trigger();
    QCoreApplication::processEvents();
    NoteExportSheet* sheet = window->rootView()->exportSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->setFormat(ClassroomExportFormat::txt);
    sheet->findChild<QPushButton*>("note-export-confirm")->click();
    QCoreApplication::processEvents();
    auto* dialog = window->findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(shell->noteExport()->dialogOpen());
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(".txt"));
    dialog->setDirectory(data.path());
    QMetaObject::invokeMethod(dialog, "accept");
    QCoreApplication::processEvents();
    EXPECT_FALSE(shell->noteExport()->dialogOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!model->noteExportRunning(), 10000);
    EXPECT_FALSE(model->errorMessage().has_value()) << model->errorMessage().value_or("").toStdString();
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith(model->selected()->title.toUtf8()));
}

}  // namespace
