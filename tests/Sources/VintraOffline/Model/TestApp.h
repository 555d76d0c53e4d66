#pragma once

#include <QCoreApplication>

// One QCoreApplication for the whole test executable: queued resumptions from the storage thread and
// QObject deletion need an event loop on this thread.
inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "app-model-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}
