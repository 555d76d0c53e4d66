#pragma once

#include <QString>

class QMenuBar;

// Retitles the menu bar's standard menus and items in the chosen interface language. The five standard
// menus are recognised by their current title (the text of their key in any interface language, or the
// English title), so a menu already in Chinese is still the Edit menu when the user switches to French.
// Standard items are recognised by their action name (the QAction's objectName, e.g. "copy:",
// "terminate:"); items the application added itself keep the titles they were given.
class NativeMenuLocalization {
  public:
    static void refresh(QMenuBar* menuBar);
    // Every main window's menu bar; the language environment queues this after each language change.
    static void refreshAll();

    // The key of a standard action name, or an empty string.
    static QString standardActionKey(const QString& actionName);
    // The key of a top-level menu title, or an empty string.
    static QString topLevelKey(const QString& title);
};
