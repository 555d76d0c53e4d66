// speech-engine: the realtime speech engine, HTTP and WebSocket on 127.0.0.1.
//
//   speech-engine serve --host 127.0.0.1 --port P --model M [--vad-model P] [--pnc-model P] [--diar-model P]
//                       [--itn-model-dir D] [--fake [--ready-delay-ms N]] [--ignore-sigterm]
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
    if (!line->has("fake")) {
        // The recogniser on the speech library arrives with it; until then only the fake one exists.
        std::fprintf(stderr, "speech-engine: this build has no recogniser; use --fake\n");
        return 2;
    }

    engine::prepareSignals(line->has("ignore-sigterm"));
    auto recognizer = std::make_shared<speech::FakeRecognizer>(
        std::chrono::milliseconds(line->integer("ready-delay-ms", 0)));
    auto service = std::make_shared<speech::RealtimeService>(recognizer);
    engine::HttpServer server({key}, [service](const engine::Request& request, engine::Responder& responder) {
        service->handle(request, responder);
    });
    return engine::serveUntilStopped("speech-engine", server,
                                     static_cast<uint16_t>(line->integer("port", 0)));
}
