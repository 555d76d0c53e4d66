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
class QListWidget;
class QComboBox;
class QMessageBox;
class QStackedWidget;
class QTimer;
class AudioMeter;
class EmptyState;
class LibraryView;
class IconButton;
class NoteExportSheet;
class RenameSheet;
class Sidebar;
class TopBar;
class QPushButton;

// The main window's content: the sidebar (hidden while capture runs) beside a column of the top bar, the
// storage-error banner, the notice, the page (live, or the library placeholder) and the playback bar. The
// live page still holds the engine start, import, capture, rename and export buttons and a plain
// transcript list. It presents the model's alert and its export and rename sheets, all with open().
class RootView final : public QWidget {
    Q_OBJECT
  public:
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
    QComboBox* sourcePicker() const { return sourcePicker_; }
    QComboBox* targetPicker() const { return targetPicker_; }
    IconButton* subtitleButton() const;
    Sidebar* sidebar() const { return sidebar_; }
    TopBar* topBar() const { return topBar_; }
    // The sidebar's lecture rows.
    QWidget* lectureList() const;

  private:
    QWidget* buildLiveHeader();
    QWidget* buildLivePage();
    void renderLibrary();
    void renderRecords();
    void renderStatus();
    void renderFrame();
    void renderPickers();
    void renderTexts();

    QPointer<AppModel> model_;
    DesktopNoteExport* noteExport_;
    Sidebar* sidebar_ = nullptr;
    QWidget* sidebarLine_ = nullptr;
    TopBar* topBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    LibraryView* libraryPage_ = nullptr;  // made when the window comes from the live page
    QPushButton* connectButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    StorageBanner* storageBar_ = nullptr;
    NoticeToast* toast_ = nullptr;
    SheetPresenter* sheets_ = nullptr;
    AppAlertPresenter* alerts_ = nullptr;
    QListWidget* records_ = nullptr;
    QLabel* lectureTitle_ = nullptr;
    QComboBox* sourcePicker_ = nullptr;
    QComboBox* targetPicker_ = nullptr;
    QStackedWidget* liveStack_ = nullptr;
    EmptyState* empty_ = nullptr;
    AudioMeter* meter_ = nullptr;
    PlaybackBar* playbackBar_ = nullptr;
    bool renderingPickers_ = false;
};
