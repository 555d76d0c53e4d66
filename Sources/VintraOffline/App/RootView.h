#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AppModel;
class DesktopNoteExport;
class QLabel;
class QListWidget;
class QComboBox;
class QMessageBox;
class QStackedWidget;
class QTimer;
class AudioMeter;
class EmptyState;
class IconButton;
class NoteExportSheet;
class RenameSheet;
class StatusPill;
class QPushButton;

// The main window's content until the full screens land: a sidebar (new lecture, pages, lectures, data
// folder), a top bar (status, subtitles, rename, export), the storage-error bar with its retry, the
// transient notice, the live page with its language pickers and transcript, and the playback bar. It
// presents the model's alert and its export and rename sheets, all with open()/show().
class RootView final : public QWidget {
    Q_OBJECT
  public:
    RootView(AppModel* model, DesktopNoteExport* noteExport, QWidget* parent = nullptr);

    QMessageBox* alert() const { return alert_; }
    NoteExportSheet* exportSheet() const { return exportSheet_; }
    RenameSheet* renameSheet() const { return renameSheet_; }
    QWidget* storageBar() const { return storageBar_; }
    QLabel* noticeLabel() const { return notice_; }
    QComboBox* sourcePicker() const { return sourcePicker_; }
    QComboBox* targetPicker() const { return targetPicker_; }
    IconButton* subtitleButton() const { return subtitleButton_; }
    QListWidget* lectureList() const { return lectures_; }

  private:
    void buildSidebar(QWidget* sidebar);
    QWidget* buildTopBar();
    QWidget* buildLivePage();
    QWidget* buildPlaybackBar();
    void renderLibrary();
    void renderRecords();
    void renderStatus();
    void renderPickers();
    void renderStorageError();
    void renderNotice();
    void renderPlayback();
    void renderTexts();
    void syncAlert();
    void syncExportSheet();
    void syncRenameSheet();

    QPointer<AppModel> model_;
    DesktopNoteExport* noteExport_;
    StatusPill* status_ = nullptr;
    QPushButton* connectButton_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QPushButton* captureButton_ = nullptr;
    IconButton* subtitleButton_ = nullptr;
    QWidget* storageBar_ = nullptr;
    QLabel* storageText_ = nullptr;
    QLabel* notice_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    QListWidget* lectures_ = nullptr;
    QListWidget* records_ = nullptr;
    QLabel* lectureTitle_ = nullptr;
    QComboBox* sourcePicker_ = nullptr;
    QComboBox* targetPicker_ = nullptr;
    QStackedWidget* liveStack_ = nullptr;
    EmptyState* empty_ = nullptr;
    AudioMeter* meter_ = nullptr;
    QWidget* playbackBar_ = nullptr;
    QLabel* playbackTime_ = nullptr;
    IconButton* playPause_ = nullptr;
    QMessageBox* alert_ = nullptr;
    NoteExportSheet* exportSheet_ = nullptr;
    RenameSheet* renameSheet_ = nullptr;
    bool renderingPickers_ = false;
    std::optional<QCoro::Task<>> retryTask_;
};
