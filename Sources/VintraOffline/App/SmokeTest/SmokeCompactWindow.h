#pragma once

#include <QList>
#include <QSize>

class QWidget;

// The smallest main window: its content view brought to the main view's minimum size.
namespace SmokeCompactWindow {

inline constexpr QSize contentSize{1100, 780};

// Among `windows`, in their order, the first named "smoke-main", else the first titled "VintraOffline";
// null when there is neither.
QWidget* mainWindow(const QList<QWidget*>& windows);

// Resizes that window so that its content view (a main window's central widget, else the window itself)
// is `contentSize`; the menu bar and other frame parts keep their size. Nothing without such a window.
void compact(const QList<QWidget*>& windows);

}  // namespace SmokeCompactWindow
