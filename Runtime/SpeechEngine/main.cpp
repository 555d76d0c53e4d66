// speech-engine: the realtime speech engine, HTTP and WebSocket on 127.0.0.1.
//
//   speech-engine serve --host 127.0.0.1 --port P --model M [--vad-model P] [--pnc-model P] [--diar-model P]
//                       [--itn-model-dir D] [--engine E --acceleration A] [--fake [--ready-delay-ms N]]
//                       [--ignore-sigterm]
//
// Without --fake the recogniser runs on the speech library: it loads on a thread of its own while /ready
// answers "loading"; a load failure ends the engine with 1 and its text on standard error. As for the
// inference runtime, M may be a folder with "asr.gguf" and, when present, "vad.gguf" and "pnc.gguf"; the
// explicit options win over the folder's files.
//
// Every request must carry "Authorization: Bearer <KORVEL_SERVE_API_KEY>". The key comes only from the
// environment (command lines are world-readable) and is removed from it at once.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "EngineMain.h"
#include "FakeRecognizer.h"
#include "HttpServer.h"
#include "RealtimeService.h"
#ifdef VINTRA_ENGINE_REAL_MODE
#include "LibraryRecognizer.h"
#endif

namespace {
constexpr size_t kMinKeyLength = 32;
}

int main(int argc, char** argv) {
    auto line = engine::parseCommandLine(argc, argv, {"fake", "ignore-sigterm"});
    if (!line || line->positional.size() != 1 || line->positional[0] != "serve" ||
        line->value("host").value_or("") != "127.0.0.1" || !line->value("port") || !line->value("model")) {
        std::fprintf(stderr, "usage: speech-engine serve --host 127.0.0.1 --port P --model M [options]\n");
        return 64;
    }
    const char* keyText = std::getenv("KORVEL_SERVE_API_KEY");
    std::string key = keyText ? keyText : "";
    unsetenv("KORVEL_SERVE_API_KEY");
    if (key.size() < kMinKeyLength) {
        std::fprintf(stderr, "speech-engine: KORVEL_SERVE_API_KEY is missing or too short\n");
        return 64;
    }
#ifndef VINTRA_ENGINE_REAL_MODE
    if (!line->has("fake")) {
        std::fprintf(stderr, "speech-engine: this build has no speech library; use --fake\n");
        return 2;
    }
#endif

    engine::prepareSignals(line->has("ignore-sigterm"));
    std::shared_ptr<speech::StreamRecognizer> recognizer;
    if (line->has("fake")) {
        recognizer = std::make_shared<speech::FakeRecognizer>(
            std::chrono::milliseconds(line->integer("ready-delay-ms", 0)));
    } else {
#ifdef VINTRA_ENGINE_REAL_MODE
        // Accepted for the application's sake; the CPU serves whatever they ask.
        std::fprintf(stderr, "speech-engine: engine %s, acceleration %s; recognising on the CPU\n",
                     line->value("engine").value_or("default").c_str(),
                     line->value("acceleration").value_or("default").c_str());
        engine::EngineModelPaths paths = engine::resolveModelPaths(*line->value("model"));
        if (auto vad = line->value("vad-model")) paths.vad = *vad;
        if (auto pnc = line->value("pnc-model")) paths.pnc = *pnc;
        paths.diar = line->value("diar-model").value_or("");
        paths.itn = line->value("itn-model-dir").value_or("");
        recognizer = std::make_shared<speech::LibraryRecognizer>(paths, [](const std::string& text) {
            // Ended at once, so the guardian reports the failure instead of the client polling /ready.
            std::fprintf(stderr, "speech-engine: %s\n", text.c_str());
            std::fflush(stderr);
            std::_Exit(1);
        });
#endif
    }
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    engine::HttpServer server({key}, [service](const engine::Request& request, engine::Responder& responder) {
        service->handle(request, responder);
    });
    return engine::serveUntilStopped("speech-engine", server,
                                     static_cast<uint16_t>(line->integer("port", 0)));
}
