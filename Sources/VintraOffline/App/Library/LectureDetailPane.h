#pragma once

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ZuvuruvUdar/Transcript.h"

class AppModel;
class EmptyState;
class QAbstractButton;
class QLabel;
class QMenu;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;
class RecordingPlayerView;
class RecordListView;
class SummaryView;
class SymbolLabel;

// The right-hand column of the library page for the current lecture: title and meta line, the lecture
// menu (rename, copy, delete) and export, the transcript and summary tabs, the recording player or the
// audio note, and the content of the chosen tab: the summary panel, the transcript or an empty state.
// While following playback, the transcript keeps the playing record in the middle.
class LectureDetailPane final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int followMilliseconds = 200;

    // `requestDeletion` asks the page to confirm deleting these lectures.
    LectureDetailPane(AppModel* model, std::function<void(QSet<QUuid>)> requestDeletion,
                      QWidget* parent = nullptr);
    ~LectureDetailPane() override;

    // Draws the pane afresh from the model (the page calls it once per event-loop pass).
    void render();

    enum class Content { summary, transcript, empty };
    Content content() const;
    QLabel* titleLabel() const { return title_; }
    QLabel* metaLabel() const { return meta_; }
    QLabel* demoNote() const { return demoNote_; }
    QWidget* audioNote() const;
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    QAbstractButton* exportButton() const { return export_; }
    QAbstractButton* transcriptTab() const { return transcriptTab_; }
    QAbstractButton* summaryTab() const { return summaryTab_; }
    RecordingPlayerView* player() const { return player_; }
    SummaryView* summaryView() const { return summary_; }
    RecordListView* transcript() const { return transcript_; }
    EmptyState* emptyState() const { return empty_; }
    bool following() const;

  private:
    class Rows;

    QWidget* buildHeader();
    void renderTranscript();
    void followPlayback();

    QPointer<AppModel> model_;
    std::function<void(QSet<QUuid>)> requestDeletion_;
    QLabel* title_ = nullptr;
    QLabel* meta_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* deleteAction_ = nullptr;
    QAbstractButton* export_ = nullptr;
    QAbstractButton* transcriptTab_ = nullptr;
    QAbstractButton* summaryTab_ = nullptr;
    QLabel* demoNote_ = nullptr;
    RecordingPlayerView* player_ = nullptr;
    SymbolLabel* audioNote_ = nullptr;
    QStackedWidget* content_ = nullptr;
    SummaryView* summary_ = nullptr;
    RecordListView* transcript_ = nullptr;
    EmptyState* empty_ = nullptr;
    Rows* rows_ = nullptr;
    QVariantAnimation* follow_ = nullptr;
    std::vector<QUuid> shownIDs_;
    bool recordsStale_ = true;  // the model's visible records changed since the list read them
    QSet<QUuid> changedRecords_;  // records of the selected lecture changed in place since then
    std::optional<QUuid> lastPlaying_;
    bool lastFollow_ = false;
    int lastContent_ = -1;
};
