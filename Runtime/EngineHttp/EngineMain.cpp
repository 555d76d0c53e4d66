#include "EngineMain.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "HttpServer.h"

namespace engine {

bool CommandLine::has(const std::string& flag) const {
    return std::find(switches.begin(), switches.end(), flag) != switches.end();
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

int CommandLine::integer(const std::string& name, int fallback) const {
    auto text = value(name);
    if (!text) return fallback;
    char* end = nullptr;
    long parsed = std::strtol(text->c_str(), &end, 10);
    if (*end != '\0' || parsed < 0 || parsed > 1000000000) return fallback;
    return static_cast<int>(parsed);
}

std::optional<CommandLine> parseCommandLine(int argc, char** argv, const std::vector<std::string>& flags) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0) {
            line.positional.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
            line.switches.push_back(name);
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        line.values[name] = argv[++i];
    }
    return line;
}

namespace {
sigset_t stopSignals;
}

void prepareSignals(bool ignoreTerm) {
    signal(SIGPIPE, SIG_IGN);
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    if (ignoreTerm) {
        signal(SIGTERM, SIG_IGN);
    } else {
        sigaddset(&stopSignals, SIGTERM);
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
}

void waitForStop() {
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
}

int serveUntilStopped(const char* program, HttpServer& server, uint16_t port) {
    try {
        server.bind(port);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: cannot listen: %s\n", program, error.what());
        return 3;
    }
    std::fprintf(stderr, "%s: listening on 127.0.0.1:%u\n", program, server.port());
    std::thread([&server] { server.serve(); }).detach();
    waitForStop();
    std::fprintf(stderr, "%s: stopping\n", program);
    std::fflush(stderr);
    std::_Exit(0);
}

}  // namespace engine
