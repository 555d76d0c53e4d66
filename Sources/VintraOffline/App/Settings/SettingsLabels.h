#pragma once
// The text pieces the settings tabs share: a plain, word-wrapping label in the theme's font, its text
// looked up from a key (recorded as "textKey" for tests), and a check box in the same look.
#include <QColor>
#include <QFont>
#include <QString>

class QCheckBox;
class QLabel;
class QWidget;

QLabel* settingsLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& colour,
                      QWidget* parent);
// The same with the text of `key`.
QLabel* settingsKeyLabel(const QString& key, double pixelSize, QFont::Weight weight, const QColor& colour,
                         QWidget* parent);
QCheckBox* settingsCheckBox(const QString& key, double pixelSize, QFont::Weight weight, QWidget* parent);
