#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

class LiveCaptions;
class QLabel;
class QProgressBar;

// The body of a pending transcript row: the utterance's live caption draft (source, then its running
// translation) while the draft has source text, and always the "recognising" status line with a busy
// indicator. Follows the caption drafts; the texts are neither selectable nor clickable.
class PendingTranscriptView final : public QWidget {
    Q_OBJECT
  public:
    PendingTranscriptView(const QUuid& recordID, LiveCaptions* captions, QWidget* parent = nullptr);

    // What is shown now, for the row's tests: empty texts when the draft is not shown.
    QString shownSource() const;
    QString shownTranslation() const;

  private:
    void render();

    QUuid recordID_;
    QPointer<LiveCaptions> captions_;
    QLabel* source_;
    QLabel* translation_;
    QProgressBar* busy_;
    QLabel* status_;
};
