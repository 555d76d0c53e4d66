#include "App/Shell/AppDelegate.h"

#include <QTimer>

AppDelegate::AppDelegate(Actions actions, QObject* parent) : QObject(parent), actions_(std::move(actions)) {}

AppDelegate::Answer AppDelegate::requestTermination() {
    if (shutdownComplete_ || !actions_.shutdown) {
        if (!terminated_) {
            terminated_ = true;
            if (actions_.terminate) actions_.terminate();
        }
        return Answer::terminateNow;
    }
    if (terminating_) return Answer::cancel;
    terminating_ = true;
    shutdownTask_.emplace(runShutdown());
    return Answer::cancel;
}

QCoro::Task<> AppDelegate::runShutdown() {
    co_await actions_.shutdown();
    shutdownComplete_ = true;
    // The repeated request runs from the event loop, after the shutdown task has unwound.
    QTimer::singleShot(0, this, [this] { requestTermination(); });
}
