#pragma once

// Time sliders work in whole milliseconds. A time in seconds becomes its milliseconds, truncated; a
// value that is not finite becomes 0 and one beyond the int range is clamped to it, so no model value
// can make a slider misbehave.
int sliderMilliseconds(double seconds);
