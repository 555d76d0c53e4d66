#include "Model/CaptionAppearance.h"

#include <algorithm>
#include <cmath>

double effectiveCaptionOpacity(std::optional<double> stored) {
    if (!stored || !std::isfinite(*stored)) return 0.95;
    return std::clamp(*stored, 0.1, 1.0);
}

double clampedCaptionFontSize(double size) {
    return std::clamp(std::round(size), 12.0, 72.0);
}

double drawnCaptionFontSize(double stored) {
    if (std::isnan(stored)) return 20;
    return std::clamp(stored, 12.0, 72.0);
}
