#include "ViewKit/SliderMilliseconds.h"

#include <cmath>
#include <limits>

int sliderMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    const double milliseconds = std::trunc(seconds * 1000.0);
    if (milliseconds >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (milliseconds <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return int(milliseconds);
}
