#pragma once

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

// Where the hover-help panel goes, in screen coordinates (origin top left, y growing downwards): 6 below
// the anchor, or 6 above it when it would come closer than 8 to the bottom of the screen's visible area;
// centred on the anchor horizontally; always at least 8 inside the visible area.
struct QuickHelpPlacement {
    static QRectF frame(const QRectF& anchor, const QSizeF& size, const QRectF& screen);
};

// The size of a help text laid out in a font, wrapped at word boundaries to at most `maximumWidth`.
struct QuickHelpTextLayout {
    static QSizeF size(const QString& text, const QFont& font, double maximumWidth);
    // The widest the text may be on a screen of the given visible width: 36 less, at least 40, at most 280.
    static double maximumWidth(double screenWidth);
};
