#pragma once

#include "App/SmokeTest/SmokeWalkContext.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QTextStream>

#include <functional>

class QWidget;

// The fixed sequence of screens the walk drives the application through, from the settings sheet in every
// interface language to the smallest main window, ending with the model shut down. Every step first takes
// its snapshot of what the steps before prepared, then acts on the models, then waits so the interface can
// lay out and present before the next snapshot.
namespace SmokeScript {

struct Host {
    // Pauses the walk; false when the walk must end at once because its model is gone. A pause that ends
    // early otherwise counts as a full one.
    std::function<QCoro::Task<bool>(double seconds)> wait;
    // The application's top-level windows in creation order.
    std::function<QList<QWidget*>()> windows;
    // Standard output, for the playback preview's failure line.
    QTextStream* console = nullptr;
};

// Runs every step on `context.model`; true when it got through to the awaited shutdown, false when a wait
// said the model was gone (then nothing more was touched).
QCoro::Task<bool> run(SmokeWalkContext& context, Host host);

}  // namespace SmokeScript
