#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class AppAlertPresenter;
class NoticeToast;
class PlaybackBar;
class SheetPresenter;
class StorageBanner;
class DesktopNoteExport;
class QLabel;
class QComboBox;
class QMessageBox;
class QStackedWidget;
class QTimer;
class EmptyState;
class LibraryView;
class IconButton;
class LiveView;
class NoteExportSheet;
class RenameSheet;
class Sidebar;
class TopBar;
class QPushButton;

// The main window's content: the sidebar (hidden while capture runs) beside a column of the top bar, the
// storage-error banner, the notice, the page (the live page or the library page) and the playback
// bar. It presents the model's alert and its export and rename sheets, all with open().
class RootView final : public QWidget {
    Q_OBJECT
  public:
    // The least the window's content may be.
    static constexpr int kMinimumWidth = 1100;
    static constexpr int kMinimumHeight = 780;

    RootView(AppModel* model, DesktopNoteExport* noteExport, QWidget* parent = nullptr);
    // The library page while the window shows library or important; none on the live page.
    LibraryView* libraryPage() const { return libraryPage_; }

    QMessageBox* alert() const;
    NoteExportSheet* exportSheet() const;
    RenameSheet* renameSheet() const;
    StorageBanner* storageBar() const { return storageBar_; }
    QLabel* noticeLabel() const;
    NoticeToast* toast() const { return toast_; }
    PlaybackBar* playbackBar() const { return playbackBar_; }
    SheetPresenter* sheets() const { return sheets_; }
    // The course card's language pickers of the form shown now.
    QComboBox* sourcePicker() const;
    QComboBox* targetPicker() const;
    LiveView* liveView() const { return liveView_; }
    IconButton* subtitleButton() const;
    Sidebar* sidebar() const { return sidebar_; }
    TopBar* topBar() const { return topBar_; }
    // The sidebar's lecture rows.
    QWidget* lectureList() const;

  private:
    void renderFrame();

    QPointer<AppModel> model_;
    DesktopNoteExport* noteExport_;
    Sidebar* sidebar_ = nullptr;
    QWidget* sidebarLine_ = nullptr;
    TopBar* topBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    LiveView* liveView_ = nullptr;
    LibraryView* libraryPage_ = nullptr;  // made when the window comes from the live page
    StorageBanner* storageBar_ = nullptr;
    NoticeToast* toast_ = nullptr;
    SheetPresenter* sheets_ = nullptr;
    AppAlertPresenter* alerts_ = nullptr;
    PlaybackBar* playbackBar_ = nullptr;
};
