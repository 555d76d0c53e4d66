#include "GuardianLog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace guardian {

void logLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = std::string("[EngineGuardian] ") + text + "\n";
    // A failed write to a dead log pipe must not stop the guardian from stopping its engine.
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

}  // namespace guardian
