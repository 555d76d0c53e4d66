#pragma once

#include <QGuiApplication>

// Fonts and the PDF writer need a GUI application object; one is made for the whole test process.
inline void ensureGuiApplication() {
    if (QGuiApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "export-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing an application down during static destruction would outlive Qt's own
    // globals.
    new QGuiApplication(argc, argv);
}
