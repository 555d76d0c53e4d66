#pragma once

#include "ZuvuruvUdar/ModelClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppModel;
class QWidget;

// What the application around the walk gives it. Every field may be left empty.
struct UISmokeTestHost {
    // Keeps the walk's task; the walk is one task on the GUI thread that ends the process when it is done.
    std::function<void(QCoro::Task<>)> keepTask;
    // Cancelled by the walk's owner when it goes away before the walk is done: the walk then stops where
    // it is and touches nothing more. Nothing else ends it early.
    std::shared_ptr<CancelToken> stop;
    // The application's top-level windows in creation order; without it the walk finds no main window to
    // make smaller.
    std::function<QList<QWidget*>()> windows;
    // Told once the walk's own shutdown of the model has returned, so that quitting does not run it again.
    std::function<void()> shutdownDone;
    // Ends the process with the walk's status; by default the event loop exits with it once control is back
    // there.
    std::function<void(int)> exitProcess;
};

// The scripted walkthrough of the interface, run only when the process was started with
// "--ui-smoke-test", and at most once per process however often it is asked to start (the window and the
// delayed launch presentation both ask).
//
// The three probes look at and operate the real windows rather than the models. Windows are taken from the
// shell's window registry in creation order (WindowRegistry); all three run on the GUI thread, do not wait
// and do not retry: the walk paces them.
class UISmokeTest {
  public:
    // Starts the walk when `arguments` hold "--ui-smoke-test" and no walk has started in this process; true
    // when this call started it.
    static bool run(AppModel* model, const QStringList& arguments, UISmokeTestHost host = {});
    static bool started();

    // Renders the main window, its top sheet (for sheet snapshot names) or the subtitle window (names
    // beginning with "subtitle") into "<directory>/<name>.png"; writes nothing when no window matches.
    static void snapshot(const QString& name, const QString& directory);
    // True only when the sheet attached directly to the main window shows `title` and its dismiss button
    // was clicked.
    static bool verifyAndDismissSummaryAlert(const QString& title);
    // True only when, after a press and release at the centre of the top sheet's completion slider, the
    // service model holds no slide challenge and its message carries the expected phrase.
    static bool releaseCaptcha(AppModel* model);
};
