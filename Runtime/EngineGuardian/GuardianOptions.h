#pragma once
// The guardian's command line:
//   --role inference|speech --state-dir <absolute dir> --parent <pid> [--owner-marker <file>]
//   [--stop-timeout <seconds>] -- <engine> [args]

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace guardian {

struct Options {
    std::string role;
    std::string stateDir;
    pid_t parent = 0;
    std::string ownerMarker;
    double stopTimeout = 5.0;
    std::vector<std::string> engine;  // executable, then its arguments
};

// None for a command line that names no valid role, state directory, parent or engine.
std::optional<Options> parseOptions(int argc, char** argv);

}  // namespace guardian
