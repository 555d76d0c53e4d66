#include "App/SmokeTest/SmokeCompactWindow.h"

#include <QLayout>
#include <QMainWindow>
#include <QWidget>

namespace SmokeCompactWindow {

QWidget* mainWindow(const QList<QWidget*>& windows) {
    for (QWidget* window : windows) {
        if (window && window->objectName() == QLatin1String("smoke-main")) return window;
    }
    for (QWidget* window : windows) {
        if (window && window->windowTitle() == QLatin1String("VintraOffline")) return window;
    }
    return nullptr;
}

void compact(const QList<QWidget*>& windows) {
    QWidget* window = mainWindow(windows);
    if (!window) return;
    auto* frame = qobject_cast<QMainWindow*>(window);
    QWidget* content = frame && frame->centralWidget() ? frame->centralWidget() : window;
    // The frame around the content view can change with the width (a menu bar that wraps), so the size
    // is corrected once more after the layout has followed the first resize.
    for (int pass = 0; pass < 2 && content->size() != contentSize; ++pass) {
        window->resize(window->size() + contentSize - content->size());
        if (window->layout()) window->layout()->activate();
    }
}

}  // namespace SmokeCompactWindow
