#pragma once

#include <QMainWindow>
#include <QPointer>

#include "App/Shell/MenuCommands.h"
#include "App/Shell/ShellHooks.h"

class AppModel;
class AppDelegate;
class RootView;
class DesktopNoteExport;

// The main window: "VintraOffline", identifier "main" ("smoke-main" under the UI smoke test), its content
// at least 1100 x 780 (the root view's minimum, with the menu bar above), first shown at 1440 x 1000 centred; the menu bar with the application's commands and the
// standard menus; its content is the root view. Closing it asks the delegate to terminate.
class MainWindow final : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(AppModel* model, AppDelegate* delegate, ShellHooks hooks, DesktopNoteExport* noteExport,
               bool smokeTest, QWidget* parent = nullptr);

    static constexpr int kDefaultWidth = 1440;
    static constexpr int kDefaultHeight = 1000;

    MenuState menuState() const;
    QAction* newLectureAction() const { return newLecture_; }
    QAction* captureAction() const { return capture_; }
    QAction* subtitlesAction() const { return subtitles_; }
    QAction* summaryAction() const { return summary_; }
    QAction* exportAction() const { return export_; }
    QAction* copyNotesAction() const { return copyNotes_; }
    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    RootView* rootView() const { return root_; }
    // Re-reads which commands are enabled; also called for changes the model does not signal (the summary
    // queue).
    void refreshMenuState();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildMenus();
    void retitle();
    QAction* standardAction(QMenu* menu, const char* actionName, const char* key, QKeySequence shortcut = {});

    QPointer<AppModel> model_;
    AppDelegate* delegate_;
    ShellHooks hooks_;
    RootView* root_ = nullptr;
    QMenu* lectureMenu_ = nullptr;
    QAction* newLecture_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* checkUpdates_ = nullptr;
    QAction* export_ = nullptr;
    QAction* copyNotes_ = nullptr;
    QAction* capture_ = nullptr;
    QAction* subtitles_ = nullptr;
    QAction* summary_ = nullptr;
    QAction* quit_ = nullptr;
};
