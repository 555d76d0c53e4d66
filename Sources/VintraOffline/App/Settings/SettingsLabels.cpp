#include "App/Settings/SettingsLabels.h"

#include <QCheckBox>
#include <QLabel>

#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

QLabel* settingsLabel(const QString& text, double pixelSize, QFont::Weight weight, const QColor& colour,
                      QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Theme::font(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

QLabel* settingsKeyLabel(const QString& key, double pixelSize, QFont::Weight weight, const QColor& colour,
                         QWidget* parent) {
    QLabel* label = settingsLabel(L10n::t(key), pixelSize, weight, colour, parent);
    label->setProperty("textKey", key);
    return label;
}

QCheckBox* settingsCheckBox(const QString& key, double pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* box = new QCheckBox(L10n::t(key), parent);
    box->setFont(Theme::font(pixelSize, weight));
    box->setProperty("textKey", key);
    return box;
}
