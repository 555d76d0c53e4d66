#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

class AppModel;

// The scripted walkthrough of the interface, run only when the process was started with
// "--ui-smoke-test", and at most once per process however often it is asked to start (the window and the
// delayed launch presentation both ask).
class UISmokeTest {
  public:
    static bool run(AppModel* model, const QStringList& arguments);
    static bool started();
};
