#include "GuardianOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace guardian {

namespace {

bool parseInteger(const char* text, long long minimum, long long maximum, long long& value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    long long parsed = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

bool parseSeconds(const char* text, double& value) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    double parsed = strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed <= 0 || parsed > 600) return false;
    value = parsed;
    return true;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv) {
    Options options;
    bool haveParent = false;
    int index = 1;
    for (; index < argc; ++index) {
        std::string_view argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        if (index + 1 >= argc) return std::nullopt;
        const char* value = argv[++index];
        if (argument == "--role") {
            options.role = value;
        } else if (argument == "--state-dir") {
            options.stateDir = value;
        } else if (argument == "--parent") {
            long long pid = 0;
            if (!parseInteger(value, 1, INT32_MAX, pid)) return std::nullopt;
            options.parent = static_cast<pid_t>(pid);
            haveParent = true;
        } else if (argument == "--owner-marker") {
            options.ownerMarker = value;
            if (options.ownerMarker.empty() || options.ownerMarker[0] != '/') return std::nullopt;
        } else if (argument == "--stop-timeout") {
            if (!parseSeconds(value, options.stopTimeout)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    for (; index < argc; ++index) options.engine.emplace_back(argv[index]);
    if (options.role != "inference" && options.role != "speech") return std::nullopt;
    if (options.stateDir.empty() || options.stateDir[0] != '/') return std::nullopt;
    if (!haveParent || options.engine.empty() || options.engine[0].empty()) return std::nullopt;
    return options;
}

}  // namespace guardian
