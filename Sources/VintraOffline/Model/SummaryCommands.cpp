#include "Model/SummaryCommands.h"

#include <QPointer>

#include "Model/BackendAddress.h"
#include "Model/LibraryState.h"
#include "Model/SheetState.h"

namespace {

constexpr quint64 summaryMemoryFloor = 17179869184ull;  // 16 GiB

QCoro::Task<HookOutcome> cancelledHook() {
    co_return HookFailure{true, {}};
}

}  // namespace

SummaryCommands::SummaryCommands(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

SummaryCommands::~SummaryCommands() = default;

bool SummaryCommands::requireAIFeatureReady() {
    if (!context_.hasMemoryForModels()) return false;
    if (context_.engineReady()) return true;
    context_.sheets.setSettingsTab(0);
    context_.sheets.setShowSettings(true);
    return false;
}

void SummaryCommands::generate() {
    if (context_.library.deleting() || context_.shuttingDown() || context_.library.storageError()) return;
    if (!requireAIFeatureReady()) return;
    const Lecture* lecture = context_.library.selectedLecture();
    if (!lecture || lecture->completed().isEmpty() || !context_.jobs) return;
    // Submitted as a copy: the pointer is into the library, which a job's start may change.
    const Lecture submitted = *lecture;
    if (context_.jobs->submit(submitted)) context_.setSummaryTab(true);
}

void SummaryCommands::cancel() {
    const Lecture* lecture = context_.library.selectedLecture();
    if (lecture && context_.jobs) context_.jobs->cancel(lecture->id);
}

bool SummaryCommands::jobMayRun() const {
    return context_.physicalMemory() >= summaryMemoryFloor && !context_.shuttingDown() &&
           !context_.library.deleting() && !context_.foregroundWorkRunning() && context_.engineReady();
}

void SummaryCommands::installJobHooks() {
    if (!context_.jobs) return;
    QPointer<SummaryCommands> self = this;
    SummaryJobsPort::Hooks hooks;
    hooks.canRun = [self] { return self && self->jobMayRun(); };
    hooks.client = [self]() -> std::variant<QString, HookFailure> {
        if (!self) return HookFailure{true, {}};
        const QString address = self->context_.backendURL();
        if (!isLoopbackBackendAddress(address)) return HookFailure{false, refusedBackendAddressMessage()};
        return address;
    };
    // Hooks are plain functions that hand over to member coroutines: a coroutine must not live in a
    // closure the jobs may replace while it runs.
    hooks.saveResult = [self](Lecture lecture, SummaryResult reply) -> QCoro::Task<HookOutcome> {
        if (!self) return cancelledHook();
        return self->saveResult(std::move(lecture), std::move(reply));
    };
    hooks.completed = [self](SummaryCompletion completion) {
        if (self) self->context_.completed(std::move(completion));
    };
    context_.jobs->setHooks(std::move(hooks));
}

QCoro::Task<HookOutcome> SummaryCommands::saveResult(Lecture lecture, SummaryResult reply) {
    QPointer<SummaryCommands> self = this;
    if (context_.shuttingDown() || context_.library.deleting()) co_return HookFailure{true, {}};
    // Count and fingerprint come from the copy the summary was made from, so records completed since
    // leave it stale.
    const LectureSummary summary{reply.sourceSummary, reply.translationSummary, context_.clock->now(),
                                 std::int64_t(lecture.completed().size()), lecture.fingerprint()};
    if (!context_.library.changeLecture(lecture.id, [&](Lecture& stored) { stored.summary = summary; })) {
        co_return HookFailure{false, {}, true};
    }
    co_await context_.library.flush();
    if (!self) co_return HookFailure{true, {}};
    const std::optional<QString>& error = self->context_.library.storageError();
    if (error) co_return HookFailure{false, *error};
    co_return std::nullopt;
}
