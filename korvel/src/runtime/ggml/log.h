#pragma once

#include <ggml.h>

#include <string>

#include "korvel/export.h"

namespace ggml_runtime {

// Writes "file:line:<tag> message" through ggml's current log callback. Call sites end their format
// with "\n"; nothing is appended.
KORVEL_API void log_internal(ggml_log_level level, const char* file, int line, const char* tag,
                             const char* fmt, ...) __attribute__((format(printf, 5, 6)));

// printf-style formatting into a new string; used for the texts of the runtime's exceptions.
KORVEL_API std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ggml_runtime
