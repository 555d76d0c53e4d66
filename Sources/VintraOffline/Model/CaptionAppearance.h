#pragma once

#include <QString>

#include <optional>

// The subtitle window's background opacity: the stored value clamped to 0.1 to 1.0; 0.95 when none is
// stored or the stored value is not finite.
double effectiveCaptionOpacity(std::optional<double> stored);

// The caption font size a setter stores: rounded half away from zero, clamped to 12 to 72 points.
double clampedCaptionFontSize(double size);

// The caption font size the renderings draw with: a stored size outside 12 to 72 points (only an edited
// settings file holds one) is drawn at the nearest bound, since text layout breaks down at sizes like 1e9;
// a size that is not a number draws at the default 20. The stored value itself is left alone.
double drawnCaptionFontSize(double stored);

// The readout of a stored caption font size: the whole number of points (the fraction cut off), or for a
// size no whole number can show (only an edited settings file holds one) the size it is drawn at.
QString captionFontSizeNumber(double stored);
