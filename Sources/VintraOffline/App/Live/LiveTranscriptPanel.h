#pragma once

#include "App/LiveViewKit.h"
#include "ViewKit/RecordListView.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class AppModel;
class CurrentUtteranceView;
class EmptyState;
class IconButton;
class QCheckBox;
class QPushButton;
class SavedStateView;
class StatusPill;

// The framed panel of the live page that lists the selected lecture's records (compact transcript rows),
// then the caption being spoken and an end anchor, and keeps the newest line in view while following.
//
// Following: a hand scroll turns it off; coming to rest less than 65 pixels from the end, the switch or
// the floating jump button turn it on. While it is on, a new record, the return to following and the
// first showing scroll to the end (new records and the return with a 0.18 s ease-out, unless motion is
// reduced), a caption change, another lecture and another size at once. Each scroll waits one pass of the
// event loop.
//
// The header tells the realtime preview's state, redacted for display; the footer its notice (redacted,
// on one line, with the full text as hover help) or the privacy line, and the saved state.
class LiveTranscriptPanel final : public QWidget {
    Q_OBJECT
  public:
    explicit LiveTranscriptPanel(AppModel* model, QWidget* parent = nullptr);
    ~LiveTranscriptPanel() override;

    RecordListView* list() const { return list_; }
    QPushButton* jumpButton() const { return jump_; }
    StatusPill* statusPill() const { return pill_; }
    QCheckBox* followSwitch() const { return follow_; }
    IconButton* subtitleButton() const { return subtitles_; }
    EmptyState* emptyState() const { return empty_; }
    ElidedLabel* footerText() const { return footerText_; }
    QLabel* footerSymbol() const { return footerSymbol_; }
    CurrentUtteranceView* currentUtterance() const { return utterance_; }

    void sync();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    class Rows;

    QWidget* buildHeader();
    QWidget* buildFooter();
    void syncList();
    void recordChanged(const QUuid& lectureID, const QUuid& recordID);
    void syncHeader();
    void syncFooter();
    void scrollToLatest(bool animated);
    void placeJumpButton();

    QPointer<AppModel> model_;
    SyncOncePerPass pass_;
    std::unique_ptr<Rows> rows_;
    RecordListView* list_ = nullptr;
    EmptyState* empty_ = nullptr;
    CurrentUtteranceView* utterance_ = nullptr;
    StatusPill* pill_ = nullptr;
    IconButton* subtitles_ = nullptr;
    QCheckBox* follow_ = nullptr;
    QPushButton* jump_ = nullptr;
    QLabel* footerSymbol_ = nullptr;
    ElidedLabel* footerText_ = nullptr;
    SavedStateView* saved_ = nullptr;

    // What the scroll triggers compare against; empty until the first sync.
    bool synced_ = false;
    std::optional<int> recordCount_;  // none: no lecture
    std::optional<QUuid> lectureID_;
    qint64 captionRevision_ = 0;
    bool following_ = true;
    bool shownOnce_ = false;
};
