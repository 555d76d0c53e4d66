#pragma once

#include <QCoreApplication>

#include "ZuvuruvUdar/L10n.h"

// One QCoreApplication for the whole test executable: queued resumptions from the storage thread and
// QObject deletion need an event loop on this thread.
inline QCoreApplication& testApp() {
    static int argc = 1;
    static char name[] = "app-model-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    // The texts of the source tree, so messages carry their arguments.
    static const bool catalogues =
        L10n::useCatalogueFolder(QStringLiteral(VINTRA_PROJECT_ROOT "/Resources/Localization"));
    (void)catalogues;
    return *QCoreApplication::instance();
}
