#include "Captions/LiveTranslationCoordinator.h"

#include <algorithm>

#include "Captions/LiveTranslationText.h"
#include "Captions/TranslationStreamInbox.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/UnicodeText.h"

// The running task's cancellation, and whether the coordinator is still there to be touched after a wait.
struct LiveTranslationCoordinator::Run {
    std::shared_ptr<CancelToken> token = CancelToken::make();
    bool coordinatorGone = false;
};

LiveTranslationCoordinator::LiveTranslationCoordinator(std::shared_ptr<ModelClock> clock,
                                                       TranslationStreamerFactory streamers)
    : clock_(std::move(clock)), streamers_(std::move(streamers)) {}

LiveTranslationCoordinator::~LiveTranslationCoordinator() {
    // A suspended task outlives its Task handle: tell it not to come back here, and end it soon.
    if (run_) {
        run_->coordinatorGone = true;
        run_->token->cancel();
    }
}

void LiveTranslationCoordinator::setAuthorize(std::function<QCoro::Task<HookOutcome>()> authorize) {
    authorize_ = std::move(authorize);
}

void LiveTranslationCoordinator::setOnTranslation(std::function<void(const QUuid&, const QString&)> hook) {
    onTranslation_ = std::move(hook);
}

void LiveTranslationCoordinator::setOnError(std::function<void(const QString&)> hook) {
    onError_ = std::move(hook);
}

LiveTranslationCoordinator::Draft* LiveTranslationCoordinator::draft(const QUuid& id) {
    auto found = drafts_.find(id);
    return found == drafts_.end() ? nullptr : &found->second;
}

bool LiveTranslationCoordinator::isSettled(const QUuid& id) const {
    return std::find(settled_.begin(), settled_.end(), id) != settled_.end();
}

void LiveTranslationCoordinator::update(const QUuid& id, const QString& text, LectureLanguage source,
                                        LectureLanguage target) {
    if (isSettled(id)) return;
    if (source == target) {
        settle(id);
        return;
    }
    const QString prepared = LiveTranslationText::prepared(text);
    if (prepared.isEmpty()) return;
    if (Draft* existing = draft(id)) {
        existing->text = prepared;
        schedule();
        return;
    }
    if (static_cast<int>(order_.size()) >= maxQueued) {
        // A copy: settle() erases this very element from order_.
        const QUuid oldest = order_.front();
        settle(oldest);
    }
    order_.push_back(id);
    Draft fresh;
    fresh.text = prepared;
    fresh.target = target;
    drafts_.emplace(id, std::move(fresh));
    schedule();
}

void LiveTranslationCoordinator::close(const QUuid& id) {
    if (Draft* existing = draft(id)) existing->closed = true;
    schedule();
}

void LiveTranslationCoordinator::settle(const QUuid& id) {
    // A copy first: the caller's id may live in order_, which is erased below.
    const QUuid settledID = id;
    settled_.push_back(settledID);
    if (static_cast<int>(settled_.size()) > maxSettled)
        settled_.erase(settled_.begin(), settled_.end() - maxSettled);
    drafts_.erase(settledID);
    std::erase(order_, settledID);
    if (runningID_ == settledID && run_) run_->token->cancel();
    schedule();
}

void LiveTranslationCoordinator::setPaused(bool paused) {
    paused_ = paused;
    if (!paused) {
        schedule();
        return;
    }
    if (!runningID_) return;
    // Sent again once resumed: the cancelled request's text never counts as sent.
    if (Draft* running = draft(*runningID_)) running->submitted.clear();
    if (run_) run_->token->cancel();
}

void LiveTranslationCoordinator::reset() {
    drafts_.clear();
    order_.clear();
    if (run_) run_->token->cancel();
    paused_ = false;
    settled_.clear();
}

bool LiveTranslationCoordinator::eligible(const Draft& candidate) const {
    if (canonicallyEqual(candidate.text, candidate.submitted)) return false;
    return candidate.closed || LiveTranslationText::worthSendingOpen(candidate.text);
}

bool LiveTranslationCoordinator::hasPendingWork() const {
    if (runningID_) return true;
    return std::any_of(order_.begin(), order_.end(), [this](const QUuid& id) {
        auto found = drafts_.find(id);
        return found != drafts_.end() && eligible(found->second);
    });
}

void LiveTranslationCoordinator::schedule() {
    if (paused_ || runningID_) return;
    for (const QUuid& id : order_) {
        auto found = drafts_.find(id);
        if (found == drafts_.end() || !eligible(found->second)) continue;
        const QUuid chosen = id;
        runningID_ = chosen;
        run_ = std::make_shared<Run>();
        // The task always suspends first (even a zero wait goes through the clock), so it never finishes,
        // and schedules again, inside this emplace.
        operation_.emplace(translate(chosen, run_));
        return;
    }
}

void LiveTranslationCoordinator::finish(const std::shared_ptr<Run>& run) {
    if (run_ != run) return;
    runningID_.reset();
    run_.reset();
    schedule();
}

void LiveTranslationCoordinator::report() {
    if (onError_) onError_(L10n::t(QStringLiteral("ui.cefe8cd5e07b1d0f")));
}

QCoro::Task<> LiveTranslationCoordinator::translate(QUuid id, std::shared_ptr<Run> run) {
    std::shared_ptr<ModelClock> clock = clock_;
    double delay = openTextDelay;
    if (const Draft* queued = draft(id)) {
        if (queued->closed) delay = 0;
        delay = std::max(delay, queued->refusalDelay);
    }
    co_await sleepFor(*clock, delay, run->token);
    if (run->coordinatorGone) co_return;
    QCoro::Task<Outcome> pending = request(id, run);
    const Outcome outcome = co_await pending;
    if (run->coordinatorGone) co_return;
    if (outcome == Outcome::failed && !run->token->cancelled()) report();
    finish(run);
}

QCoro::Task<LiveTranslationCoordinator::Outcome> LiveTranslationCoordinator::request(QUuid id,
                                                                                     std::shared_ptr<Run> run) {
    if (run->token->cancelled()) co_return Outcome::cancelled;
    const Draft* queued = draft(id);
    if (paused_ || !queued) co_return Outcome::finished;
    const QString text = queued->text;
    const LectureLanguage target = queued->target;

    if (authorize_) {
        // A copy: the hook may be replaced while it runs.
        std::function<QCoro::Task<HookOutcome>()> authorize = authorize_;
        QCoro::Task<HookOutcome> authorizing = authorize();
        const HookOutcome refused = co_await authorizing;
        if (run->coordinatorGone || run->token->cancelled()) co_return Outcome::cancelled;
        Draft* current = draft(id);
        if (refused) {
            // The draft stays unsent; its next try waits, and the same text is reported only once.
            if (current) {
                current->refusalDelay = current->refusalDelay == 0
                                            ? firstRefusalDelay
                                            : std::min(current->refusalDelay * 2, maxRefusalDelay);
                const bool reported = canonicallyEqual(current->refusalReported, text);
                current->refusalReported = text;
                if (!refused->cancelled && !reported) report();
            }
            co_return Outcome::finished;
        }
        if (current) current->refusalDelay = 0;
    }
    Draft* sending = draft(id);
    if (!sending) co_return Outcome::finished;
    sending->submitted = text;

    std::unique_ptr<TranslationStreamer> streamer;
    try {
        streamer = streamers_(address_);
    } catch (...) {
        co_return Outcome::failed;
    }
    if (!streamer) co_return Outcome::failed;

    auto inbox = std::make_shared<TranslationStreamInbox>(clock_);
    std::shared_ptr<InferenceCall> call = streamer->translateStream(
        text, target, [inbox](TranslationUpdate update) { inbox->push(std::move(update)); },
        [inbox](std::exception_ptr failure) { inbox->end(std::move(failure)); });
    std::weak_ptr<InferenceCall> weakCall = call;
    run->token->onCancel([inbox, weakCall] {
        if (auto running = weakCall.lock()) running->cancel();
        inbox->interrupt();
    });

    bool sawFinal = false;
    for (;;) {
        co_await inbox->next();
        if (run->coordinatorGone || run->token->cancelled()) co_return Outcome::cancelled;
        while (std::optional<TranslationUpdate> next = inbox->take()) {
            if (run->token->cancelled()) co_return Outcome::cancelled;
            Draft* shown = draft(id);
            if (!shown) co_return Outcome::finished;
            sawFinal = sawFinal || next->final;
            const QString& current = shown->translation;
            if (next->text.isEmpty() || canonicallyEqual(next->text, current)) continue;
            // Only a final translation may rewrite what is shown; partials must extend it.
            const bool extends =
                current.isEmpty() || canonicalForm(next->text).startsWith(canonicalForm(current));
            if (!next->final && !extends) continue;
            shown->translation = next->text;
            if (onTranslation_) onTranslation_(id, next->text);
        }
        if (inbox->ended()) {
            // A stream that ends without its final translation failed as well.
            co_return inbox->failure() || !sawFinal ? Outcome::failed : Outcome::finished;
        }
    }
}
