#include "Summaries/SummaryCoordinator.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include "Services/AppError.h"
#include "Summaries/ClientSummaryInference.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/SummaryPlan.h"

namespace {

const QString defaultAddress = QStringLiteral("http://127.0.0.1:8765");

SummaryContext contextOf(const Lecture& lecture) {
    return SummaryContext{lecture.title, lecture.sourceLanguage, lecture.targetLanguage};
}

QString failureText(const char* key) {
    return ModelDisplayPrivacy::error(AppError(L10n::t(QString::fromLatin1(key))));
}

// A failed request: a cancelled transfer counts as a cancellation, anything else as a failure with the
// error's user-facing text.
std::optional<QString> failureOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const InferenceTransportError& transport) {
        if (transport.cancelled()) return std::nullopt;
        return ModelDisplayPrivacy::error(transport);
    } catch (const std::exception& other) {
        return ModelDisplayPrivacy::error(other);
    } catch (...) {
        return ModelDisplayPrivacy::userFacing(QStringLiteral("?"));
    }
}

QCoro::Task<HookOutcome> savedNowhere() {
    co_return std::nullopt;
}

}  // namespace

SummaryCoordinator::SummaryCoordinator(std::shared_ptr<ModelClock> clock, QObject* parent)
    : QObject(parent), clock_(std::move(clock)), makeInference_([](const QString& address) {
          return std::make_unique<ClientSummaryInference>(address);
      }) {}

SummaryCoordinator::~SummaryCoordinator() {
    // Suspended tasks resume later and find the coordinator gone; they touch nothing of it then.
    *alive_ = false;
    if (activeToken_) activeToken_->cancel();
    if (workerToken_) workerToken_->cancel();
}

void SummaryCoordinator::setHooks(Hooks hooks) {
    hooks_ = std::move(hooks);
}

// --- the queue --------------------------------------------------------------------------------------

bool SummaryCoordinator::submit(const Lecture& lecture) {
    if (lecture.completed().isEmpty()) return false;
    if (order_.contains(lecture.id)) return false;
    WorkPtr kept = findWork(lecture.id);
    if (!kept || !kept->resumesFor(lecture)) {
        eraseWork(lecture.id);
        work_.emplace_back(lecture.id, std::make_shared<SummaryWork>(lecture));
    }
    setState(lecture.id, SummaryJobPhase::queued());
    QList<QUuid> next = order_;
    next.append(lecture.id);
    setOrder(std::move(next));
    trimUnqueuedWork();
    startWorkerIfNeeded();
    return true;
}

void SummaryCoordinator::cancel(const QUuid& lectureID) {
    if (activeID_ == lectureID && activeToken_) activeToken_->cancel();
    QList<QUuid> next = order_;
    next.removeAll(lectureID);
    setOrder(std::move(next));
    eraseWork(lectureID);
    eraseState(lectureID);
}

void SummaryCoordinator::cancelAll() {
    if (activeID_ && order_.contains(*activeID_) && activeToken_) activeToken_->cancel();
    setOrder({});
    work_.clear();
    if (!states_.empty()) {
        states_.clear();
        emit statesChanged();
    }
    if (workerToken_) workerToken_->cancel();
}

void SummaryCoordinator::interruptForForegroundWork() {
    ++suspendedGeneration_;
    if (activeToken_) activeToken_->cancel();
    pauseQueued();
}

std::optional<SummaryJobState> SummaryCoordinator::state(const QUuid& lectureID) const {
    auto found = states_.find(lectureID);
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

std::shared_ptr<const SummaryWork> SummaryCoordinator::work(const QUuid& lectureID) const {
    return findWork(lectureID);
}

SummaryCoordinator::WorkPtr SummaryCoordinator::findWork(const QUuid& id) const {
    for (const auto& [key, value] : work_)
        if (key == id) return value;
    return nullptr;
}

void SummaryCoordinator::eraseWork(const QUuid& id) {
    std::erase_if(work_, [&id](const auto& entry) { return entry.first == id; });
}

void SummaryCoordinator::setState(const QUuid& id, SummaryJobPhase phase) {
    const SummaryJobState next{phase};
    auto found = states_.find(id);
    if (found != states_.end() && found->second == next) return;
    states_[id] = next;
    emit statesChanged();
}

void SummaryCoordinator::eraseState(const QUuid& id) {
    if (states_.erase(id) > 0) emit statesChanged();
}

void SummaryCoordinator::pauseQueued() {
    for (const QUuid& id : order_) setState(id, SummaryJobPhase::paused());
}

void SummaryCoordinator::setOrder(QList<QUuid> order) {
    if (order == order_) return;
    order_ = std::move(order);
    emit orderChanged();
}

// Failed jobs keep their progress, but only the newest few: the oldest unqueued entries go first.
void SummaryCoordinator::trimUnqueuedWork() {
    QList<QUuid> unqueued;
    for (const auto& [id, value] : work_)
        if (!order_.contains(id)) unqueued.append(id);
    for (qsizetype k = 0; k < unqueued.size() - keptUnqueuedWork; ++k) {
        eraseWork(unqueued[k]);
        eraseState(unqueued[k]);
    }
}

void SummaryCoordinator::report(const QUuid& lectureID, const QString& title, std::optional<QString> error) {
    if (hooks_.completed) hooks_.completed(SummaryCompletion{QUuid::createUuid(), lectureID, title, std::move(error)});
}

// --- the worker -------------------------------------------------------------------------------------

// The worker begins from the event loop, never inside submit(): the caller sees its lecture queued first.
void SummaryCoordinator::startWorkerIfNeeded() {
    if (workerToken_ || order_.isEmpty()) return;
    auto token = CancelToken::make();
    workerToken_ = token;
    ++workerStarts_;
    std::weak_ptr<bool> alive = alive_;
    clock_->post([this, alive, token] {
        if (alive.expired() || !*alive.lock()) return;
        runWorker(token);
    });
}

QCoro::Task<> SummaryCoordinator::runWorker(std::shared_ptr<CancelToken> token) {
    auto alive = alive_;
    while (!token->cancelled()) {
        // An id without progress cannot be served: drop it and go on rather than end and restart at once.
        QList<QUuid> served = order_;
        while (!served.isEmpty() && !findWork(served.first())) served.removeFirst();
        setOrder(served);
        if (order_.isEmpty()) break;

        const QUuid id = order_.first();
        const WorkPtr work = findWork(id);
        if (hooks_.canRun && !hooks_.canRun()) {
            pauseQueued();
            auto idle = sleepFor(*clock_, idlePollSeconds, token);
            const bool slept = co_await idle;
            if (!*alive) co_return;
            if (!slept) break;
            continue;
        }

        const qint64 generation = suspendedGeneration_;
        auto stepToken = CancelToken::make();
        activeToken_ = stepToken;
        activeID_ = id;
        StepEnd end;
        try {
            auto step = runStep(work, id, stepToken);
            end = co_await step;
        } catch (const std::exception& error) {
            // A fault inside a step fails that job, not the worker and with it every later job.
            end = StepEnd{StepEnd::Case::failed, ModelDisplayPrivacy::error(error)};
        }
        if (!*alive) co_return;

        if (end.which == StepEnd::Case::done) {
            if (!order_.isEmpty() && order_.first() == id) {
                QList<QUuid> next = order_;
                next.removeFirst();
                if (findWork(id)) {
                    // Turn-taking: after each step the lecture goes behind every other queued one.
                    next.append(id);
                    setOrder(std::move(next));
                    setState(id, SummaryJobPhase::queued());
                } else {
                    setOrder(std::move(next));
                }
            }
        } else if (end.which == StepEnd::Case::failed) {
            // A failure after an interruption, or of a job cancelled or replaced meanwhile, is the cancelled
            // request's echo: the step is run again on a later turn.
            if (generation == suspendedGeneration_ && order_.contains(id) && findWork(id) == work) {
                QList<QUuid> next = order_;
                next.removeAll(id);
                setOrder(std::move(next));
                setState(id, SummaryJobPhase::failed());
                report(id, work->lecture.title, end.error);
            }
        }
        if (activeToken_ == stepToken) {
            activeToken_.reset();
            activeID_.reset();
        }
    }
    if (workerToken_ == token) workerToken_.reset();
    // A submit made while this worker was finishing is served by its successor.
    startWorkerIfNeeded();
}

// --- one step ---------------------------------------------------------------------------------------

QCoro::Task<SummaryCoordinator::StepEnd> SummaryCoordinator::runStep(WorkPtr work, QUuid id,
                                                                    std::shared_ptr<CancelToken> token) {
    const StepEnd cancelled{StepEnd::Case::cancelled, {}};
    auto alive = alive_;
    if (token->cancelled()) co_return cancelled;
    if (!work->chunks) {
        const Lecture snapshot = work->lecture;
        QFuture<QStringList> splitting = QtConcurrent::run([snapshot] {
            return SummaryPlan::split(SummaryPlan::transcript(snapshot), SummaryWork::pieceCharacters,
                                      SummaryWork::pieceTokens);
        });
        QStringList chunks = co_await splitting;
        if (!*alive || token->cancelled()) co_return cancelled;
        work->chunks = std::move(chunks);
    }

    QString address = defaultAddress;
    if (hooks_.client) {
        auto answer = hooks_.client();
        if (auto* failure = std::get_if<HookFailure>(&answer)) {
            if (failure->cancelled) co_return cancelled;
            co_return StepEnd{StepEnd::Case::failed, ModelDisplayPrivacy::userFacing(failure->message)};
        }
        address = std::get<QString>(answer);
    }
    std::unique_ptr<SummaryInference> inference = makeInference_(address);
    if (token->cancelled()) co_return cancelled;

    const qsizetype n = work->chunks->size();
    const qsizetype d = work->digests.size();
    if (n != 1 && d < n) {
        setState(id, SummaryJobPhase::chunk(int(d + 1), int(n)));
        auto request = inference->summaryDigest(work->chunks->at(d), contextOf(work->lecture), token);
        auto reply = co_await request;
        if (!*alive || token->cancelled()) co_return cancelled;
        if (auto* error = std::get_if<std::exception_ptr>(&reply)) {
            auto failure = failureOf(*error);
            if (!failure) co_return cancelled;
            co_return StepEnd{StepEnd::Case::failed, *failure};
        }
        const QString& digest = std::get<QString>(reply);
        if (!SummaryWork::acceptsDigest(digest))
            co_return StepEnd{StepEnd::Case::failed, failureText(SummaryWork::invalidDigestKey)};
        work->digests.append(digest);
        co_return StepEnd{};
    }

    setState(id, SummaryJobPhase::merging());
    QString evidence = n == 1 ? work->chunks->first() : SummaryWork::evidence(work->digests);
    if (SummaryPlan::fits(evidence)) {
        auto finishing = finish(work, id, std::move(evidence), *inference, token);
        co_return co_await finishing;
    }
    auto reducing = reduce(work, id, std::move(evidence), *inference, token);
    co_return co_await reducing;
}

QCoro::Task<SummaryCoordinator::StepEnd> SummaryCoordinator::finish(WorkPtr work, QUuid id, QString evidence,
                                                                   SummaryInference& inference,
                                                                   std::shared_ptr<CancelToken> token) {
    const StepEnd cancelled{StepEnd::Case::cancelled, {}};
    auto alive = alive_;
    auto request = inference.summaryFinal(evidence, contextOf(work->lecture), token);
    auto reply = co_await request;
    if (!*alive || token->cancelled()) co_return cancelled;
    if (auto* error = std::get_if<std::exception_ptr>(&reply)) {
        auto failure = failureOf(*error);
        if (!failure) co_return cancelled;
        co_return StepEnd{StepEnd::Case::failed, *failure};
    }
    auto saving = hooks_.saveResult ? hooks_.saveResult(work->lecture, std::get<SummaryResult>(reply)) : savedNowhere();
    const HookOutcome saved = co_await saving;
    if (!*alive) co_return cancelled;
    if (saved) {
        if (saved->gone) {
            // The lecture is no longer in the library: nothing to summarise, nothing to report.
            if (findWork(id) == work) {
                QList<QUuid> next = order_;
                next.removeAll(id);
                setOrder(std::move(next));
                eraseWork(id);
                eraseState(id);
            }
            co_return StepEnd{StepEnd::Case::gone, {}};
        }
        if (saved->cancelled || token->cancelled()) co_return cancelled;
        co_return StepEnd{StepEnd::Case::failed, ModelDisplayPrivacy::userFacing(saved->message)};
    }
    // Saved: the job is done even when an interruption arrived during the save, or the final request
    // would be sent, and the summary saved, again. A job cancelled or replaced meanwhile makes no report.
    if (findWork(id) != work) co_return cancelled;
    eraseWork(id);
    eraseState(id);
    report(id, work->lecture.title, std::nullopt);
    co_return StepEnd{};
}

QCoro::Task<SummaryCoordinator::StepEnd> SummaryCoordinator::reduce(WorkPtr work, QUuid, QString evidence,
                                                                   SummaryInference& inference,
                                                                   std::shared_ptr<CancelToken> token) {
    const StepEnd cancelled{StepEnd::Case::cancelled, {}};
    const StepEnd reductionFailed{StepEnd::Case::failed, failureText(SummaryWork::reductionFailedKey)};
    auto alive = alive_;
    if (work->rounds >= SummaryWork::maximumRounds) co_return reductionFailed;
    if (!work->groups) work->groups = SummaryPlan::split(evidence, SummaryWork::pieceCharacters, SummaryWork::pieceTokens);
    // A round whose groups are all reduced never asks for another.
    if (work->reduced.size() >= work->groups->size()) co_return reductionFailed;

    auto request = inference.summaryDigest(work->groups->at(work->reduced.size()), contextOf(work->lecture), token);
    auto reply = co_await request;
    if (!*alive || token->cancelled()) co_return cancelled;
    if (auto* error = std::get_if<std::exception_ptr>(&reply)) {
        auto failure = failureOf(*error);
        if (!failure) co_return cancelled;
        co_return StepEnd{StepEnd::Case::failed, *failure};
    }
    const QString& digest = std::get<QString>(reply);
    if (!SummaryWork::acceptsDigest(digest))
        co_return StepEnd{StepEnd::Case::failed, failureText(SummaryWork::invalidDigestKey)};
    work->reduced.append(digest);
    if (work->reduced.size() < work->groups->size()) co_return StepEnd{};

    const bool progressed =
        SummaryPlan::estimatedTokens(SummaryWork::evidence(work->reduced)) < SummaryPlan::estimatedTokens(evidence);
    const QStringList reduced = work->reduced;
    // Either way the round is over: a failed one is discarded, so a resubmission reruns it from this
    // level's digests instead of asking for a group past the last.
    work->groups.reset();
    work->reduced.clear();
    if (!progressed) co_return reductionFailed;
    work->digests = reduced;
    work->rounds += 1;
    work->chunks = QStringList{};
    co_return StepEnd{};
}
