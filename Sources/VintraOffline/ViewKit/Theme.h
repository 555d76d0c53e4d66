#pragma once

#include <QColor>
#include <QFont>

class QWidget;

// The fixed palette of the application: sRGB colours that do not follow the desktop's light or dark
// appearance, so every screen looks the same everywhere.
struct Theme {
    static QColor accent() { return QColor::fromRgbF(0.318f, 0.275f, 0.898f); }
    static QColor ink() { return QColor::fromRgbF(0.09f, 0.12f, 0.2f); }
    static QColor muted() { return QColor::fromRgbF(0.43f, 0.47f, 0.55f); }
    static QColor line() { return QColor::fromRgbF(0.89f, 0.9f, 0.94f); }
    static QColor background() { return QColor::fromRgbF(0.965f, 0.969f, 0.985f); }
    static QColor soft() { return QColor::fromRgbF(0.935f, 0.929f, 1.0f); }
    static QColor mint() { return QColor::fromRgbF(0.06f, 0.58f, 0.48f); }
    // Error lines: darker than a signal orange, so small text stays readable on the light background.
    static QColor orange() { return QColor::fromRgbF(0.8f, 0.4f, 0.0f); }

    static QColor withOpacity(QColor color, double opacity) {
        color.setAlphaF(float(opacity));
        return color;
    }

    // The interface font at a size in device-independent pixels (the layout unit of every screen).
    static QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);

    // Gives a sheet the light palette whatever the desktop's, over a filled background.
    static void applyLightPalette(QWidget* sheet);
};
