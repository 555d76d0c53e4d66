#pragma once

#include "korvel/batching.h"

namespace korvel::asr {

// Settings for a model a component builds for itself (a private voice-activity model, the diarizer's
// front end): batching off, with the sizes the shared defaults use, so a later switch to batching
// needs no other change. stream_slots sizes the voice-activity state arena.
inline BatchingConfig private_component_batching() {
    BatchingConfig b;
    b.enabled = false;
    b.max_batch = 1024;
    b.max_wait_us = 5000;
    b.queue_capacity = 2048;
    b.cohort_wait_us = 20000;
    b.stream_slots = 16;
    b.offline_pad_bucket_ms = 0;
    return b;
}

}  // namespace korvel::asr
