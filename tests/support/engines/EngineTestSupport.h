#pragma once
// Set-up shared by the tests that talk to engine processes: the one QCoreApplication of a test program, the
// build tree's folders, and a bounded wait on the event loop.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTimer>

#include <functional>

// An upper bound for things that happen promptly; it only limits how long a broken build hangs.
inline constexpr int kEngineTestPatienceMs = 20000;

// The test program's application, created on first use; `name` must outlive the program (a literal).
inline QCoreApplication& engineTestApplication(const char* name) {
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(name), nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Tests run from <build>/tests, next to the helper programs built for them.
inline QString testsDirectory() {
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// The build tree's bundle, <build>/bin.
inline QString bundleDirectory() {
    return QDir(testsDirectory()).absoluteFilePath(QStringLiteral("../bin"));
}

// Runs the event loop until `condition` holds or `patienceMs` have passed; returns the condition.
inline bool runUntil(const std::function<bool()>& condition, int patienceMs = kEngineTestPatienceMs) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(5);
    bound.start(patienceMs);
    if (!condition()) loop.exec();
    return condition();
}
