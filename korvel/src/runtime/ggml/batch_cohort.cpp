#include "korvel/batching.h"

namespace korvel::asr {

namespace {

thread_local int32_t t_batch_cohort_target = 0;

}  // namespace

int32_t batch_cohort_target() {
    return t_batch_cohort_target;
}

void set_batch_cohort_target(int32_t target) {
    t_batch_cohort_target = target;
}

}  // namespace korvel::asr
