#include "ViewKit/Theme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <cmath>

QFont Theme::font(double pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight);
    return font;
}

void Theme::applyLightPalette(QWidget* sheet) {
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, background());
    palette.setColor(QPalette::WindowText, ink());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, background());
    palette.setColor(QPalette::Text, ink());
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, ink());
    palette.setColor(QPalette::PlaceholderText, muted());
    palette.setColor(QPalette::Highlight, accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent());
    palette.setColor(QPalette::ToolTipBase, Qt::white);
    palette.setColor(QPalette::ToolTipText, ink());
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}
