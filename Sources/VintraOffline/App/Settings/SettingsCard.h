#pragma once

class QString;
class QVBoxLayout;
class QWidget;

// A card of a settings tab, added to the tab's column: a rounded white frame with `padding` around a
// column of rows `spacing` apart. Returns the widget the rows go in, named `name` on the card.
QWidget* settingsCard(QVBoxLayout* tabColumn, QWidget* parent, double padding, int spacing, const QString& name);
