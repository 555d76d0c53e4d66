#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "ZuvuruvUdar/InterfaceLanguage.h"
#include "ZuvuruvUdar/Lecture.h"

class AppModel;
class EmptyState;
class QAbstractButton;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class SummaryCoordinator;

// The summary panel of one lecture: the running job's progress with a cancel button while the lecture is
// queued, else its summary (in the target language, or the source language by the panel's own switch)
// with the stale notice and a generate-again button, else an empty view with a generate button. It reads
// the model, the lecture it is given and the summary queue, and acts only through the model.
class SummaryView final : public QWidget {
    Q_OBJECT
  public:
    enum class Shown { job, summary, empty };

    SummaryView(AppModel* model, const Lecture& lecture, QWidget* parent = nullptr);

    // The lecture as it is now; another lecture starts again on its translated summary.
    void setLecture(const Lecture& lecture);
    const Lecture& lecture() const { return lecture_; }
    bool showSource() const { return showSource_; }
    void setShowSource(bool value);

    // What is shown, and its controls (for the library page's tests and the grabs).
    Shown shown() const;
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* generateButton() const { return generate_; }
    QPushButton* generateAgainButton() const { return generateAgain_; }
    QWidget* languageSwitch() const { return languageSwitch_; }
    QWidget* staleNotice() const { return stale_; }
    QLabel* jobMessage() const { return jobMessage_; }
    // The summary's content column: one child per shown section, in order.
    QWidget* summaryContent() const { return content_; }

  private:
    QWidget* buildJobPage();
    QWidget* buildEmptyPage();
    QWidget* buildSummaryPage();
    void render();
    void renderSummary();
    bool queued() const;
    bool hasMemory() const;

    QPointer<AppModel> model_;
    QPointer<SummaryCoordinator> jobs_;
    Lecture lecture_;
    bool showSource_ = false;
    QStackedWidget* pages_ = nullptr;
    QLabel* jobMessage_ = nullptr;
    QLabel* jobDetail_ = nullptr;
    QPushButton* cancel_ = nullptr;
    EmptyState* empty_ = nullptr;
    QPushButton* generate_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* languageSwitch_ = nullptr;
    QToolButton* targetChoice_ = nullptr;
    QToolButton* sourceChoice_ = nullptr;
    QWidget* stale_ = nullptr;
    QPushButton* generateAgain_ = nullptr;
    // What the summary page was last built from; it is rebuilt only when this changes.
    struct Built {
        std::optional<LectureSummary> summary;
        bool showSource = false;
        bool stale = false;
        LectureLanguage source = LectureLanguage::automatic;
        LectureLanguage target = LectureLanguage::automatic;
        InterfaceLanguage language = InterfaceLanguage::system;
        bool operator==(const Built&) const = default;
    };
    std::optional<Built> built_;
};
