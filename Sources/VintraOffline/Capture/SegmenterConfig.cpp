#include "Capture/SegmenterConfig.h"

#include <cmath>

SegmenterConfig SegmenterConfig::withThreshold(double threshold) {
    SegmenterConfig config;
    if (std::isfinite(threshold) && threshold >= 0) config.silenceThreshold = threshold;
    return config;
}
