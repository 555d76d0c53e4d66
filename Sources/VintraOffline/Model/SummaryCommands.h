#pragma once
// The summary commands and the gates in front of them: the gate of every feature that needs the local
// models (enough memory, the engines ready, else the engine settings open), the commands that queue and
// cancel the selected lecture's summary, and what the summary jobs ask of the model (may a job run now,
// the runtime's address, storing a result, announcing a finished job). GUI thread only.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "Model/ModelNeighbours.h"
#include "ZuvuruvUdar/HookOutcome.h"
#include "ZuvuruvUdar/Library.h"
#include "ZuvuruvUdar/ModelClock.h"

class LibraryState;
class SheetState;

class SummaryCommands final : public QObject {
    Q_OBJECT
  public:
    struct Context {
        SummaryJobsPort* jobs;  // none: summaries are never queued
        LibraryState& library;
        SheetState& sheets;
        std::shared_ptr<ModelClock> clock;
        std::function<bool()> hasMemoryForModels;  // false after telling the user why
        std::function<bool()> engineReady;
        std::function<bool()> shuttingDown;
        std::function<void(bool)> setSummaryTab;
        std::function<quint64()> physicalMemory;  // 0 when unknown: no job runs
        // A capture, pending or running recognition, a connection or a live translation: a job waits
        // while any of them runs.
        std::function<bool()> foregroundWorkRunning;
        std::function<QString()> backendURL;
        std::function<void(SummaryCompletion)> completed;
    };

    explicit SummaryCommands(Context context, QObject* parent = nullptr);
    ~SummaryCommands() override;

    // True when the local models can be used now; otherwise false, and the engine settings open when the
    // engines are not ready (a lack of memory has told the user already).
    bool requireAIFeatureReady();
    // Queues the selected lecture's summary and shows the summary tab; nothing while a deletion or the
    // shutdown runs, with a storage error, without completed records or when the jobs refuse it.
    void generate();
    void cancel();
    // Gives the summary jobs their hooks; nothing without jobs.
    void installJobHooks();

  private:
    bool jobMayRun() const;
    QCoro::Task<HookOutcome> saveResult(Lecture lecture, SummaryResult reply);

    Context context_;
};
