#pragma once

#include <QList>

class QWidget;

// The application's top-level windows in the order they were created, as the shell builds them (the main
// window, the subtitle window). Qt's own list of top-level widgets has no defined order, and the UI smoke
// test's rules pick the first window that matches. Only the GUI thread uses it.
namespace WindowRegistry {

// Appends `window` unless it is already listed; its entry goes when the window is destroyed.
void add(QWidget* window);
// The listed windows that still exist, in creation order, shown or not.
QList<QWidget*> windows();

}  // namespace WindowRegistry
