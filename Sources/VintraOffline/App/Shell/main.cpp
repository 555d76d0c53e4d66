#include "App/Shell/ApplicationShell.h"
#include "Services/LargeAllocations.h"
#include "ZuvuruvUdar/AppBuild.h"

#include <QApplication>

int main(int argc, char** argv) {
    keepLargeAllocationsMapped();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(AppBuild::name));
    QApplication::setApplicationVersion(QString::fromLatin1(AppBuild::version));
    QApplication::setDesktopFileName(QStringLiteral("VintraOffline"));
    // The last window closing is a termination request like any other: the main window routes it
    // through the two-phase shutdown instead of letting the event loop end underneath the model.
    QApplication::setQuitOnLastWindowClosed(false);
    ApplicationShell shell(QApplication::arguments());
    shell.launch();
    return QApplication::exec();
}
