#include "Model/NoteExportController.h"

#include <QPointer>

#include "Export/ExportFileWriter.h"
#include "Services/ExportFileName.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

namespace {

// The export thread's job, made outside the coroutine (GCC 12 mishandles init-captures in coroutines).
std::function<std::optional<ExportFileWriter::Failure>()> atomicWrite(const QString& target, const QByteArray& bytes) {
    return [target, bytes] { return ExportFileWriter::write(target, bytes); };
}

}  // namespace

NoteExportController::NoteExportController(Context context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {}

NoteExportController::~NoteExportController() = default;

void NoteExportController::setRunning(bool value) {
    if (running_ == value) return;
    running_ = value;
    emit runningChanged();
}

void NoteExportController::copyNotes() {
    const Lecture* lecture = context_.library.selectedLecture();
    if (!lecture || !available()) return;
    copyText(NoteExporter::markdown(*lecture, context_.library.page() == AppPage::important,
                                    NoteExportContent::bilingual, true));
    context_.showNotice(L10n::t(QStringLiteral("ui.b944a36a37c6dca5")));
}

void NoteExportController::openExport() {
    const Lecture* selected = context_.library.selectedLecture();
    if (!selected || running_ || context_.sheets.showNoteExport()) return;
    Lecture lecture = *selected;
    const std::vector<Transcript>& records = context_.library.visibleRecords();
    lecture.records = QList<Transcript>(records.begin(), records.end());
    const bool importantOnly = context_.library.page() == AppPage::important;
    context_.sheets.openNoteExport(NoteExportSnapshot{std::move(lecture), importantOnly});
}

void NoteExportController::confirmExport(const ClassroomExportOptions& options) {
    context_.sheets.confirmNoteExport(options);
}

void NoteExportController::finishExport() {
    const SheetState::FinishedNoteExport finished = context_.sheets.finishNoteExport();
    if (finished.snapshot && finished.options)
        start(finished.snapshot->lecture, finished.snapshot->importantOnly, *finished.options);
}

bool NoteExportController::copyText(const QString& text) {
    if (!context_.io) return false;
    context_.io->copyText(text);
    return true;
}

void NoteExportController::start(const Lecture& lecture, bool importantOnly, const ClassroomExportOptions& options) {
    if (!context_.io || running_ || context_.shuttingDown()) return;
    cancel_ = CancelToken::make();
    const qint64 generation = ++generation_;
    setRunning(true);
    task_.emplace(run(lecture, importantOnly, options, generation, cancel_));
}

void NoteExportController::cancel() {
    ++generation_;
    if (cancel_) cancel_->cancel();
    setRunning(false);
}

std::optional<QByteArray> NoteExportController::bytes(const Lecture& lecture, bool importantOnly,
                                                      const ClassroomExportOptions& options) {
    if (options.format == ClassroomExportFormat::md) {
        return NoteExporter::markdown(lecture, importantOnly, options.content, options.includeSummary).toUtf8();
    }
    auto document = context_.io->document(lecture, importantOnly, options);
    if (auto* failure = std::get_if<QString>(&document)) {
        context_.showError(ModelDisplayPrivacy::userFacing(*failure));
        return std::nullopt;
    }
    return std::get<QByteArray>(document);
}

QCoro::Task<> NoteExportController::run(Lecture lecture, bool importantOnly, ClassroomExportOptions options,
                                        qint64 generation, std::shared_ptr<CancelToken> token) {
    QPointer<NoteExportController> self = this;
    const std::shared_ptr<NoteExportIO> io = context_.io;
    const QString proposed =
        exportFileName(lecture.title, rawValue(options.format), L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    auto choosing = io->chooseSaveFile(proposed, options.format, token);
    const std::optional<QString> path = co_await choosing;
    const auto current = [&] { return self && !token->cancelled() && generation == self->generation_; };
    if (!current()) co_return;
    if (!path || path->isEmpty()) {
        setRunning(false);
        co_return;
    }
    const std::optional<QByteArray> written = bytes(lecture, importantOnly, options);
    if (!written) {
        setRunning(false);
        co_return;
    }
    if (!thread_) thread_ = std::make_unique<SerialExecutor>("export");
    auto writing = thread_->run(atomicWrite(*path, *written));
    const std::optional<ExportFileWriter::Failure> failure = co_await writing;
    if (!self || generation != generation_) co_return;
    setRunning(false);
    if (failure) {
        context_.showError(ModelDisplayPrivacy::userFacing(L10n::t(failure->key, failure->reason)));
        co_return;
    }
    context_.showNotice(L10n::t(QStringLiteral("ui.c56dcc7782df19d4")));
}
