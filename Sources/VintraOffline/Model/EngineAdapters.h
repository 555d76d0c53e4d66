#pragma once

#include <QCoro/QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>

#include "Model/ModelNeighbours.h"
#include "Services/BackendProcess.h"
#include "Services/RealtimePreviewClient.h"
#include "Services/RealtimeSpeechProcess.h"

// Awaits an operation that reports its end through a callback, which may also run at once.
class CallbackAwaiter {
  public:
    explicit CallbackAwaiter(std::function<void(std::function<void()> done)> start)
        : start_(std::move(start)) {}

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        auto state = state_;
        start_([state, handle] {
            if (state->suspended) {
                handle.resume();
            } else {
                state->finishedEarly = true;
            }
        });
        if (state->finishedEarly) return false;  // done inside start: carry on without suspending
        state->suspended = true;
        return true;
    }
    void await_resume() const noexcept {}

  private:
    struct State {
        bool suspended = false;
        bool finishedEarly = false;
    };
    std::function<void(std::function<void()>)> start_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The engine process objects as the model sees them (stop with the guardian's lease, running or not).
template <typename Process>
class EngineProcessAdapter final : public EngineProcessPort {
  public:
    explicit EngineProcessAdapter(Process& process) : process_(process) {}
    bool ownsRunningProcess() const override { return process_.ownsRunningProcess(); }
    QCoro::Task<> stop() override {
        Process* process = &process_;
        CallbackAwaiter stopped([process](std::function<void()> done) { process->stop(std::move(done)); });
        co_await stopped;
    }

  private:
    Process& process_;
};

using BackendProcessAdapter = EngineProcessAdapter<BackendProcess>;
using RealtimeSpeechProcessAdapter = EngineProcessAdapter<RealtimeSpeechProcess>;

class RealtimePreviewAdapter final : public RealtimePreviewPort {
  public:
    explicit RealtimePreviewAdapter(RealtimePreviewClient& client) : client_(client) {}
    void reset() override { client_.reset(); }

  private:
    RealtimePreviewClient& client_;
};
