#include "App/Account/AccountSheetLook.h"

#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace AccountSheetLook {

void applyLight(QWidget* sheet) {
    QPalette palette = sheet->palette();
    palette.setColor(QPalette::Window, Theme::background());
    palette.setColor(QPalette::WindowText, Theme::ink());
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, Theme::background());
    palette.setColor(QPalette::Text, Theme::ink());
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, Theme::ink());
    palette.setColor(QPalette::PlaceholderText, Theme::muted());
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, Theme::accent());
    sheet->setPalette(palette);
    sheet->setAutoFillBackground(true);
}

void withoutDefaultButtons(QWidget* root) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

QPushButton* secondaryButton(const QString& key, const QString& objectName, QWidget* parent) {
    auto* button = new SecondaryButton(L10n::t(key), parent);
    button->setObjectName(objectName);
    button->setProperty("textKey", key);
    button->setAutoDefault(false);
    return button;
}

QPushButton* primaryButton(const QString& key, const QString& objectName, QWidget* parent, bool compact) {
    auto* button = new PrimaryButton(L10n::t(key), compact, parent);
    button->setObjectName(objectName);
    button->setProperty("textKey", key);
    button->setAutoDefault(false);
    return button;
}

}  // namespace AccountSheetLook
