// The inference runtime's HTTP interface: routes, request validation and reply shapes, over any backend.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "HttpServer.h"
#include "InferenceBackend.h"
#include "RecognitionGate.h"

namespace inference {

// Faults of the HTTP front itself, for the application's connection and health tests.
struct ServiceFaults {
    int failHealth = 0;     // the first N health checks answer 503
    int failHealthFrom = 0;  // with failHealthRun: checks from this one (counted from 1) answer 503 ...
    int failHealthRun = 0;   // ... this many in a row; each check is then logged with its number
    int healthDelayMs = 0;  // each health check waits this long
    int slowMs = 0;         // every other request waits this long
    int exitAfter = 0;      // the process exits (code 3) after serving N requests
    bool streamNoFinal = false;
    bool streamError = false;
};

class InferenceService {
  public:
    // Recognitions beyond `recognitions` are answered 503 {"detail":"SERVER_BUSY"}, as the server answers
    // connections beyond its own bound; after each one the memory it freed is given back to the system.
    InferenceService(std::unique_ptr<InferenceBackend> backend, ServiceFaults faults,
                     std::chrono::milliseconds chunkInterval = std::chrono::milliseconds(20),
                     RecognitionLimits recognitions = {});

    void handle(const engine::Request& request, engine::Responder& responder);

  private:
    void health(engine::Responder& responder);
    void warmup(const engine::Request& request, engine::Responder& responder);
    void recognize(const engine::Request& request, engine::Responder& responder);
    void translateStream(const engine::Request& request, engine::Responder& responder);
    void digest(const engine::Request& request, engine::Responder& responder);
    void summarize(const engine::Request& request, engine::Responder& responder);

    std::unique_ptr<InferenceBackend> backend_;
    ServiceFaults faults_;
    std::chrono::milliseconds chunkInterval_;
    RecognitionGate recognitions_;
    std::atomic<int> healthChecks_{0};
    std::atomic<int> served_{0};
};

}  // namespace inference
