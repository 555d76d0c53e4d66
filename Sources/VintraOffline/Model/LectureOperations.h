#pragma once
// What the user does to lectures, with what each step changes beside the library: a new lecture and the
// demonstration lecture, selecting and navigating (the page, the summary tab, following the newest line,
// playback and demo captions follow), editing the selected lecture (its languages, which the preferences
// remember for the next lecture, its title through the rename sheet, a record's mark) and deleting
// lectures (what shows them goes first). GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "Model/AppPage.h"
#include "Services/Preferences.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/ModelClock.h"

class LibraryState;
class SheetState;

class LectureOperations final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        LibraryState& library;
        SheetState& sheets;
        std::shared_ptr<ModelClock> clock;
    };
    // The model's other parts, as the operations reach them.
    struct Hooks {
        std::function<const Preferences&()> preferences;
        std::function<void(const Preferences&)> storePreferences;  // sets the preferences, then saves them
        std::function<bool()> captureBusy;
        std::function<bool()> captureRunning;  // listening or starting
        std::function<std::optional<Lecture>()> activeLecture;
        std::function<bool()> canChangeClassroomLanguage;
        std::function<void()> stopDemoCaptions;
        std::function<void()> stopPlayback;
        std::function<void(bool)> setSummaryTab;
        std::function<void(bool)> setFollowLatest;
        std::function<void()> resetLiveCaptions;   // the drafts and the live pipeline
        std::function<void()> interruptSummaries;  // foreground work begins
        std::function<void(const QUuid& lectureID)> cancelSummary;
        std::function<void(const QString& message)> notice;
    };

    LectureOperations(Context context, Hooks hooks, QObject* parent = nullptr);
    ~LectureOperations() override;

    // Selects a new lecture in the last languages used on the live page; nothing while a deletion runs,
    // a capture is busy or the storage failed.
    void newLecture();
    // Selects the demonstration lecture, adding it when the library holds none; nothing while capturing.
    void addDemo();
    void select(const Lecture& lecture);
    // Another page with an empty search; the live page selects the lecture being captured.
    void navigate(AppPage page);
    // Off the live page, keeps the selection among the lectures shown (the first of them, or none).
    void reconcileSelection();
    // Records still waiting for recognition keep the languages they were captured under; the
    // translation language is never automatic.
    void updateClassroomLanguage(LectureLanguage language, bool source);
    // Opens the rename sheet with the selected lecture's title.
    void rename();
    // Gives the selected lecture the draft's title, trimmed and cut to 80 characters (an empty one is
    // dropped), and closes the sheet.
    void commitRename();
    QCoro::Task<bool> deleteLectures(QSet<QUuid> ids);

  private:
    Context context_;
    Hooks hooks_;
};
