#pragma once

class QPushButton;
class QString;
class QWidget;

// What every account sheet shares: the light palette whatever the desktop's, and buttons that are never
// pressed by Return on their own (only the password entries and the alerts' default buttons answer it).
namespace AccountSheetLook {

void applyLight(QWidget* sheet);
// Turns off autoDefault and default on every push button under `root`.
void withoutDefaultButtons(QWidget* root);
// Kit buttons titled with the text of a catalogue key (kept in `textKey` for retexting).
QPushButton* secondaryButton(const QString& key, const QString& objectName, QWidget* parent);
QPushButton* primaryButton(const QString& key, const QString& objectName, QWidget* parent, bool compact = false);

}  // namespace AccountSheetLook
