#pragma once
// The queue of lectures waiting for a summary and the one worker that serves them in turns, one request
// per step: a chunk digest, a group digest of a reduction round, or the final summary. Progress lives per
// lecture in a SummaryWork, so an interrupted step is run again and a failed job resumes when the same
// lecture is submitted again. Summary work gives way to foreground work: interruptForForegroundWork()
// cancels the running request, and the worker waits at the canRun gate until it may go on.
//
// Lives on the GUI thread; every field is read and written there only.
#include <QList>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ZuvuruvUdar/ModelClock.h"
#include "Model/ModelNeighbours.h"
#include "Summaries/SummaryInference.h"
#include "Summaries/SummaryJobState.h"
#include "Summaries/SummaryWork.h"

class SummaryCoordinator final : public QObject, public SummaryJobsPort {
    Q_OBJECT

  public:
    // Makes the inference of one step for the runtime address the client hook answered.
    using InferenceFactory = std::function<std::unique_ptr<SummaryInference>(const QString& address)>;

    static constexpr int keptUnqueuedWork = 8;
    static constexpr double idlePollSeconds = 0.2;

    explicit SummaryCoordinator(std::shared_ptr<ModelClock> clock, QObject* parent = nullptr);
    ~SummaryCoordinator() override;

    void setHooks(Hooks hooks) override;
    // Tests replace the HTTP client with a scripted one.
    void setInferenceFactory(InferenceFactory factory) { makeInference_ = std::move(factory); }

    bool submit(const Lecture& lecture) override;
    void cancel(const QUuid& lectureID) override;
    void cancelAll() override;
    void interruptForForegroundWork() override;

    const std::map<QUuid, SummaryJobState>& states() const { return states_; }
    std::optional<SummaryJobState> state(const QUuid& lectureID) const;
    bool isQueued(const QUuid& lectureID) const { return order_.contains(lectureID); }
    const QList<QUuid>& order() const { return order_; }
    // The kept progress of a lecture, queued or failed; null without one.
    std::shared_ptr<const SummaryWork> work(const QUuid& lectureID) const;
    int workCount() const { return int(work_.size()); }
    bool hasWorker() const { return workerToken_ != nullptr; }
    // How many workers were started; a head of the queue without work must not restart one.
    int workerStarts() const { return workerStarts_; }

  signals:
    void statesChanged();
    void orderChanged();

  private:
    friend struct SummaryCoordinatorTestAccess;  // breaks the queue's invariants on purpose
    using WorkPtr = std::shared_ptr<SummaryWork>;

    // How one step ended.
    struct StepEnd {
        enum class Case { done, cancelled, gone, failed };
        Case which = Case::done;
        QString error;  // failed: the user-facing text
    };

    WorkPtr findWork(const QUuid& id) const;
    void eraseWork(const QUuid& id);
    void setState(const QUuid& id, SummaryJobPhase phase);
    void eraseState(const QUuid& id);
    void pauseQueued();
    void setOrder(QList<QUuid> order);
    void trimUnqueuedWork();
    void startWorkerIfNeeded();
    void report(const QUuid& lectureID, const QString& title, std::optional<QString> error);

    QCoro::Task<> runWorker(std::shared_ptr<CancelToken> token);
    QCoro::Task<StepEnd> runStep(WorkPtr work, QUuid id, std::shared_ptr<CancelToken> token);
    QCoro::Task<StepEnd> finish(WorkPtr work, QUuid id, QString evidence, SummaryInference& inference,
                                std::shared_ptr<CancelToken> token);
    QCoro::Task<StepEnd> reduce(WorkPtr work, QUuid id, QString evidence, SummaryInference& inference,
                                std::shared_ptr<CancelToken> token);

    std::shared_ptr<ModelClock> clock_;
    Hooks hooks_;
    InferenceFactory makeInference_;
    std::map<QUuid, SummaryJobState> states_;
    std::vector<std::pair<QUuid, WorkPtr>> work_;  // insertion order: the oldest unqueued entries go first
    QList<QUuid> order_;
    // The worker is known by its token, set before it starts: a worker that ends at once (inside its
    // start) must not leave a stale handle behind that blocks its successors.
    std::shared_ptr<CancelToken> workerToken_;
    std::shared_ptr<CancelToken> activeToken_;
    std::optional<QUuid> activeID_;
    qint64 suspendedGeneration_ = 0;
    int workerStarts_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
