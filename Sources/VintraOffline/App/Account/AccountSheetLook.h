#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// What every account sheet shares: the light palette whatever the desktop's (Theme::applyLightPalette), and
// buttons that are never pressed by Return on their own (only the password entries and the alerts' default
// buttons answer it).
namespace AccountSheetLook {

// Turns off autoDefault and default on every push button under `root`.
void withoutDefaultButtons(QWidget* root);
// Kit buttons titled with the text of a catalogue key (kept in `textKey` for retexting).
QPushButton* secondaryButton(const QString& key, const QString& objectName, QWidget* parent);
QPushButton* primaryButton(const QString& key, const QString& objectName, QWidget* parent,
                           bool compact = false);

// A sheet over the account window: its name, width and the room between the rows of its column, and the
// first row, a title of `titleKey` at `titleSize` with a close button at the end.
struct SheetFrameStyle {
    QString objectName;
    int width = 0;
    int spacing = 0;
    QString titleKey;
    int titleSize = 0;
    QString closeObjectName;
};
struct SheetFrame {
    QVBoxLayout* column = nullptr;
    QLabel* title = nullptr;
    QPushButton* close = nullptr;
};
// Makes `sheet` light, window-modal and as wide as `style` says, named "VintraOffline" in the window list,
// and lays out its column with the title row; the caller adds the rows below and wires the close button.
SheetFrame frameSheet(QDialog* sheet, const SheetFrameStyle& style);

}  // namespace AccountSheetLook
