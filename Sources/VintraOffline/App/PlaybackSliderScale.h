#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

// Playback sliders work in whole milliseconds: seconds are converted with a clamp to the slider's int
// range, and a value that is not finite counts as 0.
inline int playbackSliderMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double milliseconds = std::round(seconds * 1000.0);
    return int(std::clamp(milliseconds, 0.0, double(INT_MAX)));
}

inline double playbackSliderSeconds(int milliseconds) {
    return milliseconds / 1000.0;
}
