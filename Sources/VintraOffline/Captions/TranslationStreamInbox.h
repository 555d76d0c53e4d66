#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>

#include "ZuvuruvUdar/ModelClock.h"
#include "Services/InferenceClient.h"

// The updates of one streamed translation, handed to a coroutine one at a time. The client's callbacks
// and a cancellation only queue and wake; the coroutine always resumes from the clock's event loop, never
// inside the client or the canceller, and it is resumed at most once per wait.
class TranslationStreamInbox {
  public:
    explicit TranslationStreamInbox(std::shared_ptr<ModelClock> clock) : clock_(std::move(clock)) {}

    void push(TranslationUpdate update) {
        if (ended_) return;
        updates_.push_back(std::move(update));
        resumeWaiter();
    }
    void end(std::exception_ptr failure) {
        if (ended_) return;
        ended_ = true;
        failure_ = std::move(failure);
        resumeWaiter();
    }
    // Wakes the waiting coroutine without an update (it was cancelled); later waits do not suspend.
    void interrupt() {
        interrupted_ = true;
        resumeWaiter();
    }

    // The next update, if one is queued.
    std::optional<TranslationUpdate> take() {
        if (updates_.empty()) return std::nullopt;
        TranslationUpdate update = std::move(updates_.front());
        updates_.pop_front();
        return update;
    }
    bool ended() const { return ended_ && updates_.empty(); }
    std::exception_ptr failure() const { return failure_; }

    // `co_await inbox.next()`: resumes once an update is queued, the stream ended, or it was interrupted.
    auto next() {
        struct Awaiter {
            TranslationStreamInbox& inbox;
            bool await_ready() const noexcept {
                return !inbox.updates_.empty() || inbox.ended_ || inbox.interrupted_;
            }
            void await_suspend(std::coroutine_handle<> handle) { inbox.waiter_ = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }

  private:
    void resumeWaiter() {
        if (!waiter_) return;
        std::coroutine_handle<> handle = std::exchange(waiter_, nullptr);
        clock_->post([handle] { handle.resume(); });
    }

    std::shared_ptr<ModelClock> clock_;
    std::deque<TranslationUpdate> updates_;
    bool ended_ = false;
    bool interrupted_ = false;
    std::exception_ptr failure_;
    std::coroutine_handle<> waiter_;
};
