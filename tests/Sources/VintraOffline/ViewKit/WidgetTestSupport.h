#pragma once

#include <QApplication>
#include <QImage>
#include <QWidget>

// Widgets need an application object; one is made for the whole test process.
inline void ensureApplication() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "views-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing an application down during static destruction would outlive Qt's own
    // globals.
    new QApplication(argc, argv);
}

// The number of distinct colours in a grab: a blank (one-colour) rendering has 1.
inline int distinctColours(const QImage& image, int limit = 64) {
    QList<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (!seen.contains(pixel)) {
                seen.append(pixel);
                if (seen.size() >= limit) return limit;
            }
        }
    }
    return int(seen.size());
}
