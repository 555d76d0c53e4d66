#pragma once

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "Model/CallbackAwaiter.h"
#include "ZuvuruvUdar/ModelClock.h"
#include "Services/InferenceClient.h"

// Awaits one request of the inference client. The token cancels the request (InferenceCall::cancel); the
// coroutine always resumes from the event loop, never inside the canceller or the client.
template <typename T>
QCoro::Task<std::variant<T, std::exception_ptr>> awaitInference(
    std::function<std::shared_ptr<InferenceCall>(InferenceCompletion<T>)> send,
    std::shared_ptr<CancelToken> token) {
    auto slot = std::make_shared<std::optional<std::variant<T, std::exception_ptr>>>();
    CallbackAwaiter finished([&send, slot, token](std::function<void()> done) {
        std::shared_ptr<InferenceCall> call = send([slot, done](std::variant<T, std::exception_ptr> result) {
            if (*slot) return;
            slot->emplace(std::move(result));
            QMetaObject::invokeMethod(QCoreApplication::instance(), done, Qt::QueuedConnection);
        });
        if (token && call) {
            std::weak_ptr<InferenceCall> weak = call;
            token->onCancel([weak] {
                if (auto running = weak.lock()) running->cancel();
            });
        }
    });
    co_await finished;
    co_return std::move(**slot);
}
