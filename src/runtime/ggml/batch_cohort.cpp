#include "korvel/batching.h"

namespace korvel::asr {

thread_local int32_t g_batch_cohort_target = 0;

}  // namespace korvel::asr
