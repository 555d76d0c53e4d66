#pragma once

#include <QString>
#include <QStringList>

class AppModel;

// The scripted walkthrough of the interface, run only when the process was started with
// "--ui-smoke-test", and at most once per process however often it is asked to start (the window and the
// delayed launch presentation both ask).
//
// The three probes look at and operate the real windows rather than the models. Windows are taken from the
// shell's window registry in creation order (WindowRegistry); all three run on the GUI thread, do not wait
// and do not retry: the walk paces them.
class UISmokeTest {
  public:
    static bool run(AppModel* model, const QStringList& arguments);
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
