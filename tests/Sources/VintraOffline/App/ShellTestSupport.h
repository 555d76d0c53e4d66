#pragma once

#include <QApplication>
#include <QImage>

// Widgets need an application object; one is made for the whole test process and never destroyed
// (tearing it down during static destruction would outlive Qt's own globals).
inline void ensureApplication() {
    if (QApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "shell-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
}

// The number of distinct colours in a grab, up to a limit: a blank rendering has one.
inline int distinctColours(const QImage& image, int limit = 64) {
    QList<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            if (!seen.contains(pixel)) {
                seen.append(pixel);
                if (seen.size() >= limit) return limit;
            }
        }
    }
    return int(seen.size());
}
