// Command-line parsing and the signal-driven life of an engine process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// "--name value" options and bare "--flag" switches. `flags` lists the switches that take no value.
struct CommandLine {
    std::map<std::string, std::string> values;
    std::vector<std::string> switches;
    std::vector<std::string> positional;

    bool has(const std::string& flag) const;
    std::optional<std::string> value(const std::string& name) const;
    int integer(const std::string& name, int fallback) const;
};

std::optional<CommandLine> parseCommandLine(int argc, char** argv, const std::vector<std::string>& flags);

// Blocks TERM and INT in every thread (call before starting threads); afterwards waitForStop() returns
// when one arrives. With `ignoreTerm` TERM is ignored altogether (a fault switch for tests).
void prepareSignals(bool ignoreTerm);
void waitForStop();

class HttpServer;

// The rest of an engine's life once its service is set up: binds `server` to 127.0.0.1:<port>, serves on
// a thread of its own until a stop signal arrives, then ends the process with 0 at once (the serving thread
// is never joined). Returns 3 only when it cannot listen. `program` prefixes the console lines.
int serveUntilStopped(const char* program, HttpServer& server, uint16_t port);

}  // namespace engine
