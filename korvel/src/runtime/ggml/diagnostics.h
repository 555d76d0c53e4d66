#pragma once

#include "korvel/export.h"

namespace ggml_runtime {

// Diagnostic switches of the library. Each environment variable is read once per process, at first
// use, and is on when it exists, whatever its value (also empty).
KORVEL_API bool timing_enabled();            // KORVEL_TIMING
KORVEL_API bool memstats_enabled();          // KORVEL_MEMSTATS
KORVEL_API bool schedule_capture_enabled();  // KORVEL_SCHEDULE_CAPTURE

}  // namespace ggml_runtime
