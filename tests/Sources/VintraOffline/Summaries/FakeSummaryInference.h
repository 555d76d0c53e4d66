#pragma once
// A scripted SummaryInference: every request is recorded; a responder answers it at once (through the
// clock's post, never inside the caller) or holds it for the test to answer or cancel later.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "../../ZuvuruvUdar/FakeModelClock.h"
#include "Model/CallbackAwaiter.h"
#include "Summaries/SummaryInference.h"

struct SummaryScript {
    using Reply = std::variant<QString, SummaryResult, std::exception_ptr>;
    struct Request {
        bool final = false;
        QString text;
        SummaryContext context;
        std::shared_ptr<CancelToken> token;
        std::function<void(Reply)> answer;  // held requests only
        bool cancelled = false;
    };

    explicit SummaryScript(FakeModelClock& clock) : clock(clock) {}

    FakeModelClock& clock;
    // Answers a request, or nothing to hold it. Default: a short digest, an empty final summary.
    static std::optional<Reply> defaultReply(const Request& request) {
        if (request.final) return Reply{SummaryResult{}};
        return Reply{QStringLiteral("digest of %1 characters").arg(request.text.size())};
    }
    std::function<std::optional<Reply>(const Request&)> responder = defaultReply;
    std::vector<std::shared_ptr<Request>> requests;
    std::vector<QString> addresses;

    std::shared_ptr<Request> held() const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if ((*it)->answer) return *it;
        return nullptr;
    }
    int finals() const {
        int count = 0;
        for (auto& request : requests) count += request->final ? 1 : 0;
        return count;
    }
};

class FakeSummaryInference final : public SummaryInference {
  public:
    explicit FakeSummaryInference(std::shared_ptr<SummaryScript> script) : script_(std::move(script)) {}

    QCoro::Task<std::variant<QString, std::exception_ptr>> summaryDigest(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) override {
        auto reply = send(false, std::move(text), std::move(context), std::move(token));
        SummaryScript::Reply answer = co_await reply;
        // Returned as the variant itself: a bare exception_ptr would be taken for a thrown exception.
        using Result = std::variant<QString, std::exception_ptr>;
        if (auto* error = std::get_if<std::exception_ptr>(&answer)) co_return Result(*error);
        co_return Result(std::get<QString>(answer));
    }
    QCoro::Task<std::variant<SummaryResult, std::exception_ptr>> summaryFinal(
        QString text, SummaryContext context, std::shared_ptr<CancelToken> token) override {
        auto reply = send(true, std::move(text), std::move(context), std::move(token));
        SummaryScript::Reply answer = co_await reply;
        using Result = std::variant<SummaryResult, std::exception_ptr>;
        if (auto* error = std::get_if<std::exception_ptr>(&answer)) co_return Result(*error);
        co_return Result(std::get<SummaryResult>(answer));
    }

  private:
    QCoro::Task<SummaryScript::Reply> send(bool final, QString text, SummaryContext context,
                                           std::shared_ptr<CancelToken> token) {
        auto request = std::make_shared<SummaryScript::Request>();
        request->final = final;
        request->text = std::move(text);
        request->context = std::move(context);
        request->token = token;
        script_->requests.push_back(request);
        auto slot = std::make_shared<std::optional<SummaryScript::Reply>>();
        FakeModelClock* clock = &script_->clock;
        auto script = script_;
        CallbackAwaiter done([request, slot, clock, script, token](std::function<void()> resume) {
            auto answer = [slot, clock, resume](SummaryScript::Reply reply) {
                if (*slot) return;
                slot->emplace(std::move(reply));
                clock->post(resume);
            };
            if (auto immediate = script->responder(*request)) {
                answer(std::move(*immediate));
                return;
            }
            request->answer = answer;
            std::weak_ptr<SummaryScript::Request> weak = request;
            token->onCancel([weak, answer] {
                auto held = weak.lock();
                if (!held) return;
                held->cancelled = true;
                answer(std::make_exception_ptr(InferenceTransportError(QNetworkReply::OperationCanceledError)));
            });
        });
        co_await done;
        request->answer = nullptr;
        co_return std::move(**slot);
    }

    std::shared_ptr<SummaryScript> script_;
};
