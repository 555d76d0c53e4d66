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
        NoteExporter::markdown(*lecture, page_ == AppPage::important, NoteExportContent::bilingual, true));
    setNotice(L10n::t(QStringLiteral("ui.b944a36a37c6dca5")));
}

void AppModel::exportNotes() {
    auto lecture = selected();
    if (!lecture) return;
    const std::vector<Transcript> records = visibleRecords();
    lecture->records = QList<Transcript>(records.begin(), records.end());
    if (showNoteExport_) return;
    noteExportSnapshot_ = NoteExportSnapshot{*lecture, page_ == AppPage::important};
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
    if (!noteExport_) return;
    const QString extension = rawValue(options.format);
    const QString proposed =
        exportFileName(lecture.title, extension, L10n::t(QStringLiteral("ui.5af7fe01135bc13b")));
    const std::optional<QString> path = noteExport_->chooseSaveFile(proposed, options.format);
    if (!path || path->isEmpty()) return;
    QByteArray bytes;
    if (options.format == ClassroomExportFormat::md) {
        bytes =
            NoteExporter::markdown(lecture, importantOnly, options.content, options.includeSummary).toUtf8();
    } else {
        auto document = noteExport_->document(lecture, importantOnly, options);
        if (auto* failure = std::get_if<QString>(&document)) {
            setErrorMessage(ModelDisplayPrivacy::userFacing(*failure));
            return;
        }
        bytes = std::get<QByteArray>(document);
    }
    if (const auto failure = ExportFileWriter::write(*path, bytes)) {
        setErrorMessage(ModelDisplayPrivacy::userFacing(L10n::t(failure->key, failure->reason)));
        return;
    }
    setNotice(L10n::t(QStringLiteral("ui.c56dcc7782df19d4")));
}
