#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>

#include "Services/InferenceClient.h"
#include "ZuvuruvUdar/LectureLanguage.h"

// One connection to the inference runtime's streaming translation. The live translation makes a fresh
// one per request and drops it when the request ends (which cancels whatever is still in flight).
class TranslationStreamer {
  public:
    virtual ~TranslationStreamer() = default;
    // Same contract as InferenceClient::translateStream: `update` with each (coalesced) translation so far
    // and the final one, then `ended` once with the failure or null; cancelling the call ends it quietly.
    virtual std::shared_ptr<InferenceCall> translateStream(const QString& text, LectureLanguage target,
                                                           std::function<void(TranslationUpdate)> update,
                                                           std::function<void(std::exception_ptr)> ended) = 0;
};

// Makes the connection for a base address; throws AppError when the address is refused.
using TranslationStreamerFactory = std::function<std::unique_ptr<TranslationStreamer>(const QString& address)>;

// The production factory: an InferenceClient of its own for each request.
TranslationStreamerFactory inferenceTranslationStreamers();
