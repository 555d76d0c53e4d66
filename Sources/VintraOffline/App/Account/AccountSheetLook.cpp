#include "App/Account/AccountSheetLook.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "App/LiveViewKit.h"
#include "ViewKit/KitButtons.h"
#include "ViewKit/Theme.h"
#include "ZuvuruvUdar/L10n.h"

namespace AccountSheetLook {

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

SheetFrame frameSheet(QDialog* sheet, const SheetFrameStyle& style) {
    sheet->setObjectName(style.objectName);
    sheet->setWindowTitle(QStringLiteral("VintraOffline"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(style.width);
    Theme::applyLightPalette(sheet);

    SheetFrame frame;
    frame.column = new QVBoxLayout(sheet);
    frame.column->setContentsMargins(25, 25, 25, 25);
    frame.column->setSpacing(style.spacing);
    auto* header = new QHBoxLayout;
    frame.title = keyLabel(style.titleKey, style.titleSize, QFont::DemiBold, Theme::ink(), sheet);
    header->addWidget(frame.title);
    header->addStretch(1);
    frame.close = secondaryButton(QStringLiteral("ui.2cd0f3be8738a86c"), style.closeObjectName, sheet);
    header->addWidget(frame.close);
    frame.column->addLayout(header);
    return frame;
}

}  // namespace AccountSheetLook
