// Geometry of a CTC output head.
#pragma once

#include <cstdint>

namespace korvel::asr {

struct CtcConfig {
    int32_t encoder_dim = 1024;
    // Classes without the blank: the head emits num_classes + 1 values per frame.
    int32_t num_classes = 1024;
    int32_t blank_id = 1024;
};

}  // namespace korvel::asr
