#pragma once
// The requests the application itself makes of the inference runtime at one base address: the health
// check, the warm-up and the recognition of one segment (summaries and live translation have their own
// clients). Each resumes its caller on the GUI thread from the event loop, with the result or the exception
// that failed it; cancelling the token aborts the request.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "Services/InferenceClient.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/ModelClock.h"

class InferenceRequestsPort {
  public:
    template <typename T>
    using Outcome = std::variant<T, std::exception_ptr>;
    virtual ~InferenceRequestsPort() = default;
    virtual QCoro::Task<Outcome<std::monostate>> health(std::chrono::milliseconds timeout,
                                                        std::shared_ptr<CancelToken> token) = 0;
    // Loads the models, for the lecture's languages when they are given.
    virtual QCoro::Task<Outcome<std::monostate>> warmup(
        std::optional<std::pair<LectureLanguage, LectureLanguage>> languages, std::shared_ptr<CancelToken> token) = 0;
    virtual QCoro::Task<Outcome<RecognitionResult>> recognize(QByteArray wav, LectureLanguage source,
                                                              LectureLanguage target,
                                                              std::shared_ptr<CancelToken> token) = 0;
};

// Opens the requests at a base address; throws (an AppError) for an address that is not loopback HTTP.
using InferenceRequestsFactory = std::function<std::shared_ptr<InferenceRequestsPort>(const QString& address)>;
