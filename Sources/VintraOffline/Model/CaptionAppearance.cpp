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

QString captionFontSizeNumber(double stored) {
    const double whole = std::trunc(stored);
    // Beyond this a whole number of points is no longer meaningful text.
    if (!std::isfinite(whole) || std::abs(whole) >= 1e15) return QString::number(qint64(drawnCaptionFontSize(stored)));
    return QString::number(qint64(whole));
}
