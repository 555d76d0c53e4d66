#pragma once

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <optional>

#include "App/Library/LibrarySelection.h"

class AppModel;
class EmptyState;
class IconButton;
class LectureDetailPane;
class LectureListModel;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
struct Lecture;

// The library page, for both the library and the important page: the title with its counts and the
// search box above one card holding the lecture list (new lecture, selection mode with ticks and
// deletion) and the detail pane of the current lecture. Its own state is the confirmation, the selection
// mode and its ticks, and the lectures the open confirmation deletes; everything else is the model's.
// It redraws once per event-loop pass after the model's changes.
class LibraryView final : public QWidget {
    Q_OBJECT
  public:
    explicit LibraryView(AppModel* model, QWidget* parent = nullptr);
    ~LibraryView() override;

    // View state.
    bool confirmDelete() const { return confirmation_ != nullptr; }
    bool selecting() const { return selecting_; }
    const QSet<QUuid>& selectedIDs() const { return selection_.ids(); }
    const QSet<QUuid>& deletionIDs() const { return deletionIDs_; }
    bool allVisibleLecturesSelected() const;

    // What the user can do (the controls call these).
    void tap(const QUuid& lectureID);
    void toggleSelecting();
    void selectAll();
    // Opens the confirmation for these lectures (the selection bar's ticks, or the detail pane's one).
    void requestDeletion(const QSet<QUuid>& ids);

    // Draws everything now instead of on the next pass.
    void renderNow();

    // Parts, for tests, the grabs and the benchmark.
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* clearSearchButton() const { return clear_; }
    QWidget* searchBox() const { return searchBox_; }
    QWidget* listColumn() const { return listColumn_; }
    QListView* lectureList() const { return list_; }
    LectureListModel* lectureRows() const { return rows_; }
    QLabel* emptyListLabel() const { return emptyList_; }
    IconButton* newLectureButton() const { return newLecture_; }
    QWidget* selectionBar() const { return selectionBar_; }
    QPushButton* selectionButton() const { return selectionButton_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* deleteButton() const { return delete_; }
    QMessageBox* confirmation() const { return confirmation_; }
    LectureDetailPane* detail() const { return detail_; }
    EmptyState* noSelection() const { return noSelection_; }

  private:
    QWidget* buildHeader();
    QWidget* buildCard();
    QWidget* buildListColumn(QWidget* parent);
    void scheduleRender();
    void render();
    void renderList();
    // The rows of the lectures whose records changed in place, each on its own.
    void renderChangedRows();
    void renderMarks();
    void renderSelectionBar();
    void renderDetail();
    void searchOrPageChanged();
    // The ids of the visible lectures, from the rows once they are drawn, else from the model.
    QList<QUuid> visibleIDs() const;
    // After any change of the ticks: the marks and the selection bar again.
    void ticksChanged();
    void confirmationAnswered(bool confirmed);
    void deletionFinished(const QSet<QUuid>& ids);
    static QCoro::Task<> runDeletion(QPointer<LibraryView> page, QPointer<AppModel> model, QSet<QUuid> ids);

    QPointer<AppModel> model_;
    bool selecting_ = false;
    LibrarySelection selection_;
    QSet<QUuid> deletionIDs_;
    QPointer<QMessageBox> confirmation_;
    std::optional<QCoro::Task<>> deletion_;
    bool renderScheduled_ = false;
    bool listDirty_ = true;
    bool rowsStale_ = true;  // the library (or the language) changed since the rows were made
    QSet<QUuid> changedLectures_;  // lectures with a record changed in place since the last render
    mutable std::optional<bool> allVisibleSelected_;  // for the rows as drawn and the current ticks

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* searchBox_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* clear_ = nullptr;
    QWidget* listColumn_ = nullptr;
    QLabel* listHeading_ = nullptr;
    IconButton* newLecture_ = nullptr;
    QWidget* selectionBar_ = nullptr;
    QPushButton* selectionButton_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* delete_ = nullptr;
    QListView* list_ = nullptr;
    LectureListModel* rows_ = nullptr;
    QLabel* emptyList_ = nullptr;
    QStackedWidget* detailSlot_ = nullptr;
    LectureDetailPane* detail_ = nullptr;
    EmptyState* noSelection_ = nullptr;
};
