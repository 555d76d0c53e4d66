#include "Export/ClassroomNoteExport.h"

#include "Export/DocxWriter.h"
#include "Export/PdfNoteRenderer.h"
#include "ZuvuruvUdar/L10n.h"
#include "ZuvuruvUdar/LectureLanguage.h"
#include "ZuvuruvUdar/NoteExporter.h"

namespace {

QString text(const char* key) {
    return L10n::t(QString::fromLatin1(key));
}

void appendSummary(NoteDocument& document, const SummaryContent& summary) {
    document.append(summary.overview, 11);
    const auto section = [&](const char* titleKey, const QStringList& items) {
        if (items.isEmpty()) return;
        document.append(text(titleKey), 12, true);
        for (const QString& item : items) document.append(QStringLiteral("\u2022 ") + item, 11);
    };
    QStringList terms;
    for (const SummaryContent::Term& term : summary.terms)
        terms << term.term + QStringLiteral("\uFF1A") + term.definition;
    section("ui.de981e0dfc57dd12", summary.keyPoints);
    section("ui.0372671e56ac804c", terms);
    section("ui.e03f3f9c0aa39224", summary.actionItems);
    section("ui.2a27fac161c07d61", summary.openQuestions);
}

QString recordsHeading(bool importantOnly, NoteExportContent content) {
    if (importantOnly) return text("ui.d703fb3ad03a264a");
    if (content == NoteExportContent::bilingual) return text("ui.f6fc8322cf7e1667");
    return noteExportContentTitle(content);
}

}  // namespace

NoteDocument ClassroomNoteExport::document(const Lecture& lecture, bool importantOnly,
                                           NoteExportContent content, bool includeSummary) {
    NoteDocument document;
    const bool languagesDiffer = lecture.sourceLanguage != lecture.targetLanguage;
    document.append(lecture.title, 22, true);
    document.append(
        L10n::uiFormatted(lecture.createdAt.toDateTime(), UiDateStyle::abbreviated, UiTimeStyle::shortened) +
            QStringLiteral(" \u00B7 ") + lectureLanguageTitle(lecture.sourceLanguage) +
            QStringLiteral(" \u2192 ") + lectureLanguageTitle(lecture.targetLanguage),
        11);
    if (lecture.isDemo) document.append(text("ui.b8d6b993868b3d49"), 11);

    if (includeSummary && lecture.summary) {
        // The source summary's heading is this fixed word in every interface language.
        const QString sourceHeading = QStringLiteral("Summary");
        if (content == NoteExportContent::source) {
            document.append(sourceHeading, 16, true);
            appendSummary(document, lecture.summary->source);
        } else {
            document.append(text("ui.01257d6a7dc64379"), 16, true);
            appendSummary(document, lecture.summary->translation);
            if (content == NoteExportContent::bilingual && languagesDiffer) {
                document.append(sourceHeading, 16, true);
                appendSummary(document, lecture.summary->source);
            }
        }
    }

    document.append(recordsHeading(importantOnly, content), 16, true);
    for (const Transcript& record : lecture.completed()) {
        if (importantOnly && !record.important) continue;
        document.append(NoteExporter::timecode(record.offset) +
                            (record.important ? text("ui.293a6c4733ecdacd") : QString()),
                        12, true);
        if (content != NoteExportContent::translation) document.append(record.source, 11);
        if (content != NoteExportContent::source && !record.translation.isEmpty() &&
            (content == NoteExportContent::translation || languagesDiffer)) {
            document.append(record.translation, 11);
        }
    }
    return document;
}

ExportBytes ClassroomNoteExport::bytes(ClassroomExportFormat format, const Lecture& lecture,
                                       bool importantOnly, NoteExportContent content, bool includeSummary) {
    if (format == ClassroomExportFormat::md) {
        return ExportBytes::success(
            NoteExporter::markdown(lecture, importantOnly, content, includeSummary).toUtf8());
    }
    const NoteDocument notes = document(lecture, importantOnly, content, includeSummary);
    switch (format) {
        case ClassroomExportFormat::docx:
            return DocxWriter::write(notes);
        case ClassroomExportFormat::pdf:
            return PdfNoteRenderer::render(notes);
        case ClassroomExportFormat::txt:
            return ExportBytes::success(notes.plainText().toUtf8());
        case ClassroomExportFormat::md:
            break;
    }
    return ExportBytes::success(notes.plainText().toUtf8());
}
