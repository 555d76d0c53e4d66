#include "App/SmokeTest/UISmokeTest.h"

#include "App/SmokeTest/PreviewDataCleanup.h"
#include "App/SmokeTest/SmokeReport.h"
#include "App/SmokeTest/SmokeScript.h"
#include "App/SmokeTest/SmokeWalkContext.h"
#include "App/SmokeTest/SnapshotDirectory.h"
#include "Model/AppModel.h"

#include <QPointer>
#include <QTextStream>

namespace {

// Once per process, as the walkthrough is: it drives the one model of the application.
bool walkthroughStarted = false;

// The walk's wait on the model's clock. It ends early only when the walk's owner stops it, and then the
// walk must not go on; false then, or when the model is gone.
QCoro::Task<bool> pause(QPointer<AppModel> model, std::shared_ptr<CancelToken> stop, double seconds) {
    if (!model || stop->cancelled()) co_return false;
    co_await sleepFor(model->clock(), seconds, stop);
    co_return model && !stop->cancelled();
}

QCoro::Task<> walk(QPointer<AppModel> model, QStringList arguments, UISmokeTestHost host) {
    SmokeWalkContext context;
    context.arguments = arguments;
    context.model = model;
    context.startTime = QDateTime::currentDateTime();
    const std::shared_ptr<CancelToken> stop = host.stop ? host.stop : CancelToken::make();
    // Tasks are awaited as named objects: the compiler mishandles a task awaited as a temporary.
    QCoro::Task<bool> settled = pause(model, stop, 2.0);
    if (!co_await settled) co_return;

    context.directory = SnapshotDirectory::choose(arguments);
    QTextStream errors(stderr);
    // A refused directory is not fatal here: its snapshots are missing at the count, which fails the run.
    SnapshotDirectory::prepare(context.directory, errors);

    QTextStream console(stdout);
    SmokeScript::Host script;
    script.wait = [model, stop](double seconds) { return pause(model, stop, seconds); };
    script.windows = host.windows;
    script.console = &console;
    QCoro::Task<bool> walked = SmokeScript::run(context, std::move(script));
    if (!co_await walked || !model) co_return;
    if (host.shutdownDone) host.shutdownDone();

    // None of the walk's library, preferences and recordings outlives the process; a data directory the
    // arguments named is kept.
    PreviewDataCleanup::remove(*model, arguments);

    SmokeReport::finish(context, model->completedCount(), console,
                        host.exitProcess ? host.exitProcess : std::function<void(int)>(&SmokeReport::exitApplication));
}

}  // namespace

bool UISmokeTest::started() {
    return walkthroughStarted;
}

bool UISmokeTest::run(AppModel* model, const QStringList& arguments, UISmokeTestHost host) {
    if (model == nullptr || !arguments.contains(QStringLiteral("--ui-smoke-test")) || walkthroughStarted)
        return false;
    walkthroughStarted = true;
    auto keep = std::move(host.keepTask);
    QCoro::Task<> task = walk(model, arguments, std::move(host));
    // Unkept, the task still runs to its end: a dropped task leaves its coroutine running.
    if (keep) keep(std::move(task));
    return true;
}
