#pragma once
// Console lines of the guardian. They go to stderr, which the application turns into its private engine
// log; they never carry the environment or the engine's arguments (model paths belong to the user).

namespace guardian {

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace guardian
