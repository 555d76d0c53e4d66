// inference-engine: the local inference runtime, HTTP on 127.0.0.1.
//
//   inference-engine --host 127.0.0.1 --port P --model M [--companion-model P] [--partial-translation-model
//   P]
//                    [--engine E --acceleration A] [--cache-dir D] [--fake] [fault switches]
//
// HTTP starts before any model loads, so /health answers at once; /v1/warmup loads the models. Without
// --fake recognition runs on the speech library and translation on the dlopen'd libkorvel_nmt_c. Uploads
// are decoded in memory; --cache-dir, the private working folder the application names, is created when
// missing, and one that cannot be used ends the engine at start with exit code 73.

#include <cstdio>
#include <exception>
#include <memory>

#include "EngineMain.h"
#include "FakeInferenceBackend.h"
#include "HttpServer.h"
#include "InferenceService.h"
#ifdef VINTRA_ENGINE_REAL_MODE
#include "LibraryInferenceBackend.h"
#endif

int main(int argc, char** argv) {
    auto line = engine::parseCommandLine(
        argc, argv, {"fake", "warmup-fail", "stream-no-final", "stream-error", "ignore-sigterm"});
    if (!line || line->value("host").value_or("") != "127.0.0.1" || !line->value("port") ||
        !line->value("model")) {
        std::fprintf(stderr, "usage: inference-engine --host 127.0.0.1 --port P --model M [options]\n");
        return 64;
    }
#ifndef VINTRA_ENGINE_REAL_MODE
    if (!line->has("fake")) {
        std::fprintf(stderr, "inference-engine: this build has no speech library; use --fake\n");
        return 2;
    }
#endif
    inference::FakeFaults fakeFaults{line->has("warmup-fail"), line->integer("asr-fail-every", 0),
                                     line->value("detail").value_or("")};
    inference::ServiceFaults serviceFaults{line->integer("fail-health", 0),
                                           line->integer("fail-health-from", 0),
                                           line->integer("fail-health-run", 0),
                                           line->integer("health-delay", 0),
                                           line->integer("slow-ms", 0),
                                           line->integer("exit-after", 0),
                                           line->has("stream-no-final"),
                                           line->has("stream-error")};

    engine::prepareSignals(line->has("ignore-sigterm"));
    std::unique_ptr<inference::InferenceBackend> backend;
    if (line->has("fake")) {
        // What a test can learn of the model it was started with: the log hides paths, not the last name.
        const std::string model = line->value("model").value_or("");
        std::fprintf(stderr, "inference-engine: fake mode, --model named %s\n",
                     model.substr(model.find_last_of('/') + 1).c_str());
        backend = std::make_unique<inference::FakeInferenceBackend>(fakeFaults);
    } else {
#ifdef VINTRA_ENGINE_REAL_MODE
        // Accepted for the application's sake; the CPU serves whatever they ask.
        std::fprintf(stderr, "inference-engine: engine %s, acceleration %s; recognising on the CPU\n",
                     line->value("engine").value_or("default").c_str(),
                     line->value("acceleration").value_or("default").c_str());
        try {
            backend = std::make_unique<inference::LibraryInferenceBackend>(inference::LibraryModels{
                *line->value("model"), line->value("companion-model").value_or(""),
                line->value("partial-translation-model").value_or(""), line->value("cache-dir").value_or("")});
        } catch (const std::exception& error) {
            std::fprintf(stderr, "inference-engine: %s\n", error.what());
            return 73;  // EX_CANTCREAT: nothing would be served
        }
#endif
    }
    auto service = std::make_shared<inference::InferenceService>(std::move(backend), serviceFaults);
    engine::HttpServer server({}, [service](const engine::Request& request, engine::Responder& responder) {
        service->handle(request, responder);
    });
    return engine::serveUntilStopped("inference-engine", server,
                                     static_cast<uint16_t>(line->integer("port", 0)));
}
