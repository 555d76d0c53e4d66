#include "ViewKit/Theme.h"

#include <QApplication>

#include <cmath>

QFont Theme::font(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}
