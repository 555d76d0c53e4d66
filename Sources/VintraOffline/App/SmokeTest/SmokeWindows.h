#pragma once

#include <QString>

class QWidget;

// How the UI smoke test's probes pick their windows and views among the shell's windows (WindowRegistry),
// first match in creation order. A window counts only while it is shown: a closed subtitle window is
// hidden, not destroyed.
namespace SmokeWindows {

// The window a snapshot of the main window renders: the first "smoke-main"; else the first that is "main"
// or titled "VintraOffline".
QWidget* snapshotMainWindow();
// The main window the alert and captcha probes start from: the first "smoke-main"; else the first titled
// "VintraOffline".
QWidget* probeMainWindow();
// The first window titled with the subtitle window's title in the current interface language.
QWidget* subtitleWindow();
// The sheet attached directly to `window` while it is shown, or null.
QWidget* attachedSheet(QWidget* window);
// The end of the chain of shown sheets from `window`, or `window` itself.
QWidget* topSheet(QWidget* window);
// What a snapshot of `window` renders: a main window's central widget (the menu bar is outside it), else
// the window itself.
QWidget* contentView(QWidget* window);
// Names whose snapshot renders the top sheet rather than the window.
bool isSheetSnapshotName(const QString& name);

}  // namespace SmokeWindows
