// Notes out of the model: Markdown on the clipboard, and the export flow (snapshot, sheet, save dialog,
// file). The desktop side (clipboard, dialog, DOCX/PDF/text documents) sits behind NoteExportIO.
#include "Export/ExportFileWriter.h"
#include "Model/AppModel.h"
#include "Services/ExportFileName.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/ModelDisplayPrivacy.h"
#include "ZuvuruvUdar/NoteExporter.h"

void AppModel::copyNotes() {
    const auto lecture = selected();
    if (!lecture || !noteExport_) return;
    noteExport_->copyText(
        NoteExporter::markdown(*lecture, page() == AppPage::important, NoteExportContent::bilingual, true));
    setNotice(L10n::t(QStringLiteral("ui.b944a36a37c6dca5")));
}

void AppModel::exportNotes() {
    auto lecture = selected();
    if (!lecture || noteExportRunning_) return;
    const std::vector<Transcript>& records = visibleRecords();
    lecture->records = QList<Transcript>(records.begin(), records.end());
    if (showNoteExport_) return;
    noteExportSnapshot_ = NoteExportSnapshot{*lecture, page() == AppPage::important};
    emit noteExportSnapshotChanged();
    confirmedExport_.reset();
    emit confirmedNoteExportFormatChanged();
    setShowNoteExport(true);
}

void AppModel::confirmNoteExport(const ClassroomExportOptions& options) {
    confirmedExport_ = options;
    emit confirmedNoteExportFormatChanged();
    setShowNoteExport(false);
}

void AppModel::finishNoteExport() {
    const auto snapshot = std::move(noteExportSnapshot_);
    const auto options = std::move(confirmedExport_);
    noteExportSnapshot_.reset();
    confirmedExport_.reset();
    emit noteExportSnapshotChanged();
    emit confirmedNoteExportFormatChanged();
    if (snapshot && options) saveExport(snapshot->lecture, snapshot->importantOnly, *options);
}

void AppModel::saveExport(const Lecture& lecture, bool importantOnly, const ClassroomExportOptions& options) {
    if (!noteExport_ || noteExportRunning_ || shuttingDown_) return;
    noteExportCancel_ = CancelToken::make();
    const qint64 generation = ++noteExportGeneration_;
    setNoteExportRunning(true);
    noteExportTask_.emplace(runNoteExport(lecture, importantOnly, options, generation, noteExportCancel_));
}

std::optional<QByteArray> AppModel::noteExportBytes(const Lecture& lecture, bool importantOnly,
                                                    const ClassroomExportOptions& options) {
    if (options.format == ClassroomExportFormat::md) {
        return NoteExporter::markdown(lecture, importantOnly, options.content, options.includeSummary).toUtf8();
    }
    auto document = noteExport_->document(lecture, importantOnly, options);
    if (auto* failure = std::get_if<QString>(&document)) {
        setErrorMessage(ModelDisplayPrivacy::userFacing(*failure));
        return std::nullopt;
    }
    return std::get<QByteArray>(document);
}

namespace {

// The export thread's job, made outside the coroutine (GCC 12 mishandles init-captures in coroutines).
std::function<std::optional<ExportFileWriter::Failure>()> atomicWrite(const QString& target, const QByteArray& bytes) {
    return [target, bytes] { return ExportFileWriter::write(target, bytes); };
}

}  // namespace

// Asks for the destination while the event loop runs on, then writes the file atomically on the export
// thread. A run that shutdown (or a newer run) has superseded changes nothing: a destination chosen after
// the cancellation is never written.
QCoro::Task<> AppModel::runNoteExport(Lecture lecture, bool importantOnly, ClassroomExportOptions options,
                                      qint64 generation, std::shared_ptr<CancelToken> token) {
    QPointer<AppModel> self = this;
    const std::shared_ptr<NoteExportIO> io = noteExport_;
    const QString proposed =
        exportFileName(lecture.title, rawValue(options.format), L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    auto choosing = io->chooseSaveFile(proposed, options.format, token);
    const std::optional<QString> path = co_await choosing;
    const auto current = [&] { return self && !token->cancelled() && generation == self->noteExportGeneration_; };
    if (!current()) co_return;
    if (!path || path->isEmpty()) {
        setNoteExportRunning(false);
        co_return;
    }
    const std::optional<QByteArray> bytes = noteExportBytes(lecture, importantOnly, options);
    if (!bytes) {
        setNoteExportRunning(false);
        co_return;
    }
    if (!exportThread_) exportThread_ = std::make_unique<SerialExecutor>("export");
    auto writing = exportThread_->run(atomicWrite(*path, *bytes));
    const std::optional<ExportFileWriter::Failure> failure = co_await writing;
    if (!self || generation != noteExportGeneration_) co_return;
    setNoteExportRunning(false);
    if (failure) {
        setErrorMessage(ModelDisplayPrivacy::userFacing(L10n::t(failure->key, failure->reason)));
        co_return;
    }
    setNotice(L10n::t(QStringLiteral("ui.c56dcc7782df19d4")));
}

void AppModel::cancelNoteExport() {
    ++noteExportGeneration_;
    if (noteExportCancel_) noteExportCancel_->cancel();
    setNoteExportRunning(false);
}
