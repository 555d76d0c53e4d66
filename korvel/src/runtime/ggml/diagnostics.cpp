#include "runtime/ggml/diagnostics.h"

#include <cstdlib>

namespace ggml_runtime {

bool timing_enabled() {
    static const bool on = std::getenv("KORVEL_TIMING") != nullptr;
    return on;
}

bool memstats_enabled() {
    static const bool on = std::getenv("KORVEL_MEMSTATS") != nullptr;
    return on;
}

bool schedule_capture_enabled() {
    static const bool on = std::getenv("KORVEL_SCHEDULE_CAPTURE") != nullptr;
    return on;
}

}  // namespace ggml_runtime
