#include "App/Shell/WindowRegistry.h"

#include <QPointer>
#include <QWidget>

namespace WindowRegistry {

namespace {

// Like Qt's own window list, one per process: the windows are the process's, not any object's.
QList<QPointer<QWidget>>& entries() {
    static QList<QPointer<QWidget>> list;
    return list;
}

}  // namespace

void add(QWidget* window) {
    if (window == nullptr) return;
    QList<QPointer<QWidget>>& list = entries();
    list.removeIf([](const QPointer<QWidget>& entry) { return entry.isNull(); });
    for (const QPointer<QWidget>& entry : list) {
        if (entry == window) return;
    }
    list.append(window);
}

QList<QWidget*> windows() {
    QList<QWidget*> alive;
    for (const QPointer<QWidget>& entry : entries()) {
        if (entry) alive.append(entry.data());
    }
    return alive;
}

}  // namespace WindowRegistry
